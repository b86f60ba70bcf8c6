// Submission text files: one per workbook, named from the date, the area code
// and a running serial number, written beside the workbook. Each holds the
// workbook's name and then one fixed-width line per data row of sheet 0
// (name 60, ID 18, mobile 11, from sheet columns 0 to 2).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/workbook_access.h"
#include "workbook/types.h"

struct TMakeRequest {
  std::vector<std::string> Files;  // full paths, in order
  WideString AreaCode;             // as typed
  bool HasTitle = true;            // row 0 is a title row
  std::string Date;                // "yyyymmdd"; empty: today's local date
};

// Messages of the generator.
extern const char16_t kMsgAreaCodeLength[];
extern const char16_t kMsgAreaCodePath[];
extern const char16_t kMsgFilesMade[];

// Writes one submission file per workbook, advancing SerialNum in settings
// and in the settings file before each file is written. Messages go to
// showMessage; returns true when every file was written. Reading and writing
// failures raise EXLSError and end the operation; files already written stay.
bool MakeSubmissionFiles(const TMakeRequest& request, TSettings& settings, const std::string& settingsPath,
                         const TWorkbookOpener& opener,
                         const std::function<void(const WideString&)>& showMessage);

// The message refusing an area code, or empty when it is accepted.
WideString AreaCodeProblem(const WideString& areaCode);

// Pads text with spaces until its ANSI form takes at least width bytes.
WideString PadAnsi(const WideString& text, int32_t width);

// The lines of one workbook's submission file, without line ends.
std::vector<WideString> SubmissionLines(const std::string& path, const TWorkbookAccess& book, bool hasTitle,
                                        bool isAnsi);

// The next file name; takes AreaCode from the box, advances SerialNum and saves both.
std::string NextFileName(TSettings& settings, const WideString& areaCode, const std::string& date,
                         const std::string& settingsPath);

// Today's local date as "yyyymmdd".
std::string LocalDateText();
