// The application's settings: Config.ini (found as settings_location.h
// says), section "Settings".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/settings_location.h"

class TFileLock;

// The window's frame on the desktop when it was last closed; a width or
// height of 0 or less means none was kept.
struct TWindowPlace {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  bool Maximized = false;
  bool IsSet() const { return Width > 0 && Height > 0; }
};

struct TSettings {
  int32_t IdCardCol = 0;    // 0-based sheet column of the ID number
  int32_t MobileCol = 0;    // 0-based sheet column of the mobile number
  int32_t UserNameCol = 0;  // 0-based sheet column of the name
  std::string AreaCode = "000";  // UTF-8, any length as stored
  int32_t SerialNum = 0;    // serial number of the next submission file
  // The text of a SerialNum present but no 32-bit integer (SerialNum then
  // holds the default): no submission file may be named from it.
  std::optional<std::string> UnreadableSerialNum;
  bool isAnsi = false;      // submission files in the ANSI code page, else UTF-8
  int32_t MaxRow = 0;       // largest allowed last-row index of sheet 0
  int32_t CodePage = 936;   // the process-wide ANSI code page
  std::string LastFolder;   // UTF-8: the window's file dialog opens here
  bool StrictCheck = false;            // the stricter checks (strict_rules.h)
  bool DuplicatesAcrossFiles = false;  // repeats across the files of a run
  // Kept by the window between sessions.
  bool HasTitleRow = true;        // the title-row box was checked
  std::string LastExportFolder;   // UTF-8: the export's save dialog opens here
  TWindowPlace Window;            // size and place of the window when it was closed
};

// Loads every key; a missing file, section or key, or an invalid value,
// gives the default.
TSettings ReadSettings(const std::string& path);

// Stores AreaCode and then SerialNum, leaving every other line as it was.
// The file is replaced atomically. Raises EXLSError "Unable to write to
// <path>" on failure.
void WriteSettings(const std::string& path, const TSettings& settings);

// Serialises updates of the settings file between processes: hold it from
// reading SerialNum to having saved the next one. The lock file lies beside
// the settings file (beside its target when it is a link), named as it with
// ".lock" added. Raises EXLSError "Unable to write to <path>" when the lock
// cannot be taken.
class TSettingsLock {
 public:
  explicit TSettingsLock(const std::string& path);
  ~TSettingsLock();
  TSettingsLock(const TSettingsLock&) = delete;
  TSettingsLock& operator=(const TSettingsLock&) = delete;

 private:
  std::unique_ptr<TFileLock> lock_;
};

// Stores one of the window's check boxes (StrictCheck, DuplicatesAcrossFiles)
// as 1 or 0, leaving every other line as it was. Raises EXLSError as
// WriteSettings does.
void WriteFlagSetting(const std::string& path, const std::string& key, bool value);

// Stores the folder of the window's latest file selection (key LastFolder),
// leaving every other line as it was. Raises EXLSError as WriteSettings does.
void WriteLastFolder(const std::string& path, const std::string& folder);
// The same for the other things the window keeps: the title-row box
// (HasTitleRow, 1 or 0), the folder of the latest export (LastExportFolder)
// and the window's frame (WindowLeft, WindowTop, WindowWidth, WindowHeight,
// WindowMaximized). Each takes the settings lock for its write.
void WriteHasTitleRow(const std::string& path, bool hasTitleRow);
void WriteLastExportFolder(const std::string& path, const std::string& folder);
void WriteWindowPlace(const std::string& path, const TWindowPlace& place);
