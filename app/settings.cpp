#include "app/settings.h"

#include <unistd.h>

#include <climits>
#include <vector>

#include "app/ini_file.h"
#include "app/safe_file.h"
#include "workbook/types.h"

namespace {
const char kSection[] = "Settings";
}

std::string ConfigFilePath() {
  std::vector<char> buf(PATH_MAX + 1);
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  std::string exe = n > 0 ? std::string(buf.data(), size_t(n)) : std::string();
  size_t slash = exe.rfind('/');
  std::string folder = slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
  return folder + "Config.ini";
}

TSettings ReadSettings(const std::string& path) {
  TIniFile ini(path);
  TSettings s;
  s.IdCardCol = ini.ReadInteger(kSection, "IdCardNumber", 0);
  s.MobileCol = ini.ReadInteger(kSection, "MobileNumber", 0);
  s.UserNameCol = ini.ReadInteger(kSection, "UserNameNumber", 0);
  s.AreaCode = ini.ReadString(kSection, "AreaCode", "000");
  s.SerialNum = ini.ReadInteger(kSection, "SerialNum", 0);
  s.isAnsi = ini.ReadBool(kSection, "isAnsi", false);
  s.MaxRow = ini.ReadInteger(kSection, "MaxRow", 0);
  s.CodePage = ini.ReadInteger(kSection, "CodePage", 936);
  return s;
}

void WriteSettings(const std::string& path, const TSettings& settings) {
  TIniFile ini(path);
  ini.SetString(kSection, "AreaCode", settings.AreaCode);
  ini.SetString(kSection, "SerialNum", std::to_string(settings.SerialNum));
  ini.Save();
}

TSettingsLock::TSettingsLock(const std::string& path) {
  try {
    lock_ = std::make_unique<TFileLock>(ResolveFileLinks(path) + ".lock");
  } catch (const EFileError&) {
    throw EXLSError("Unable to write to " + path);
  }
}

TSettingsLock::~TSettingsLock() = default;
