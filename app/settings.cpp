/*
 * Reads the settings section into a TSettings and writes chosen keys back. Each writer loads the
 * file afresh, changes its own keys in memory and saves the whole, so keys it does not set keep
 * what the file holds at that moment. The window's writers go through WriteKeys, which takes the
 * lock itself; WriteSettings leaves locking to its caller.
 */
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
  // ReadInteger gives 0 both for a missing key and for text such as "abc". This second look tells
  // them apart: "abc" is kept as UnreadableSerialNum, a missing key leaves it unset.
  if (auto serial = ini.Find(kSection, "SerialNum"); serial && !ParseIniInteger(*serial))
    s.UnreadableSerialNum = *serial;
  s.isAnsi = ini.ReadBool(kSection, "isAnsi", false);
  s.MaxRow = ini.ReadInteger(kSection, "MaxRow", 0);
  s.CodePage = ini.ReadInteger(kSection, "CodePage", 936);
  s.LastFolder = ini.ReadString(kSection, "LastFolder", "");
  s.StrictCheck = ini.ReadBool(kSection, "StrictCheck", false);
  s.DuplicatesAcrossFiles = ini.ReadBool(kSection, "DuplicatesAcrossFiles", false);
  s.HasTitleRow = ini.ReadBool(kSection, "HasTitleRow", true);
  s.LastExportFolder = ini.ReadString(kSection, "LastExportFolder", "");
  s.Window.Left = ini.ReadInteger(kSection, "WindowLeft", 0);
  s.Window.Top = ini.ReadInteger(kSection, "WindowTop", 0);
  s.Window.Width = ini.ReadInteger(kSection, "WindowWidth", 0);
  s.Window.Height = ini.ReadInteger(kSection, "WindowHeight", 0);
  s.Window.Maximized = ini.ReadBool(kSection, "WindowMaximized", false);
  return s;
}

// The caller must hold a TSettingsLock since before ReadSettings, or two processes could take the
// same serial number. Locking again here would block on Windows, where a second handle waits for
// the first.
void WriteSettings(const std::string& path, const TSettings& settings) {
  TIniFile ini(path);
  ini.SetString(kSection, "AreaCode", settings.AreaCode);
  ini.SetString(kSection, "SerialNum", std::to_string(settings.SerialNum));
  ini.Save();
}

TSettingsLock::TSettingsLock(const std::string& path) {
  try {
    // The lock needs a file of its own, because saving replaces the settings file and a lock on
    // that would stay with the old one.
    lock_ = std::make_unique<TFileLock>(ResolveFileLinks(path) + ".lock");
  } catch (const EFileError& e) {
    throw EXLSError("Unable to write to " + path + ": " + e.Reason());
  }
}

// Defined here, where TFileLock is complete; the header only declares it, and unique_ptr cannot
// delete an incomplete type.
TSettingsLock::~TSettingsLock() = default;

namespace {

// Writes keys of the section in one replacement of the file, holding the
// lock from reading the file to having saved it, so that a key written by
// another copy of the program meanwhile is not lost.
void WriteKeys(const std::string& path, std::initializer_list<std::pair<const char*, std::string>> keys) {
  TSettingsLock lock(path);
  TIniFile ini(path);
  for (const auto& [key, value] : keys) ini.SetString(kSection, key, value);
  ini.Save();
}

}  // namespace

void WriteLastFolder(const std::string& path, const std::string& folder) {
  WriteKeys(path, {{"LastFolder", folder}});
}

void WriteHasTitleRow(const std::string& path, bool hasTitleRow) {
  WriteKeys(path, {{"HasTitleRow", hasTitleRow ? "1" : "0"}});
}

void WriteLastExportFolder(const std::string& path, const std::string& folder) {
  WriteKeys(path, {{"LastExportFolder", folder}});
}

void WriteWindowPlace(const std::string& path, const TWindowPlace& place) {
  // One call for all five keys, so another process never reads half of a new frame.
  WriteKeys(path, {{"WindowLeft", std::to_string(place.Left)},
                   {"WindowTop", std::to_string(place.Top)},
                   {"WindowWidth", std::to_string(place.Width)},
                   {"WindowHeight", std::to_string(place.Height)},
                   {"WindowMaximized", place.Maximized ? "1" : "0"}});
}

void WriteFlagSetting(const std::string& path, const std::string& key, bool value) {
  WriteKeys(path, {{key.c_str(), value ? "1" : "0"}});
}
