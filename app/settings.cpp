#include "app/settings.h"

#include "app/ini_file.h"
#include "app/safe_file.h"
#include "workbook/types.h"

namespace {
const char kSection[] = "Settings";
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
  s.LastFolder = ini.ReadString(kSection, "LastFolder", "");
  s.StrictCheck = ini.ReadBool(kSection, "StrictCheck", false);
  s.DuplicatesAcrossFiles = ini.ReadBool(kSection, "DuplicatesAcrossFiles", false);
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

void WriteLastFolder(const std::string& path, const std::string& folder) {
  TSettingsLock lock(path);
  TIniFile ini(path);
  ini.WriteString(kSection, "LastFolder", folder);
}

void WriteFlagSetting(const std::string& path, const std::string& key, bool value) {
  TSettingsLock lock(path);
  TIniFile ini(path);
  ini.WriteString(kSection, key, value ? "1" : "0");
}
