// The check of one workbook as the tests compare it: the TSV lines of its
// rows and its final message, or "ERROR " and the error. A file that cannot
// be read is the run's ERROR line; the run still ends with its final
// message, never "all correct".
#pragma once

#include <gtest/gtest.h>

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
    return "UNCAUGHT " + std::string(e.what());
  }
  if (out.rfind("ERROR\t", 0) == 0) {
    const size_t end = out.find('\n');
    EXPECT_EQ(out.substr(end + 1).rfind("MSG\t发现错误！", 0), 0u) << out;
    EXPECT_EQ(run.Stats().FilesUnreadable, 1);
    return "ERROR " + out.substr(6, end - 6);
  }
  return out;
}

inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
