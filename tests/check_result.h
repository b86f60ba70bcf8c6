// The check of one workbook as the tests compare it: the TSV lines of its
// rows and its final message, or "ERROR " and the error.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "app/tsv_listener.h"
#include "app/verification_run.h"
#include "app/workbook_access.h"

inline std::string CheckResult(const std::string& path) {
  std::string out;
  TVerificationRun run([](const std::string& p) { return OpenWorkbookFile(p); });
  TTsvListener listener([&](const std::string& line) { out += line + "\n"; });
  TCheckOptions options;
  options.UserNameCol = 0;
  options.IdCardCol = 1;
  options.MobileCol = 2;
  options.MaxRow = 1 << 20;
  try {
    run.Run({path}, options, listener);
  } catch (const EXLSError& e) {
    return "ERROR " + std::string(e.what());
  }
  return out;
}

inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
