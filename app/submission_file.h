// Submission text files: one per workbook, named from the date, the area code
// and a running serial number, written beside the workbook. Each holds the
// workbook's name and then one fixed-width line per data row of sheet 0
// (name 60, ID 18, mobile 11, from sheet columns 0 to 2, or from the columns
// the title row names for them).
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

// Writes one submission file per workbook and hands each path written to
// fileWritten. A file is put in place only under a name nothing has yet
// (the next serial number is tried when one has), and SerialNum advances
// past it in settings and in the settings file, under the settings lock.
// Messages go to showMessage; returns true when every file was written.
// Reading and writing failures raise EXLSError and end the operation: the
// failed file leaves nothing behind and takes no serial number; files
// already written stay.
bool MakeSubmissionFiles(const TMakeRequest& request, TSettings& settings, const std::string& settingsPath,
                         const TWorkbookOpener& opener,
                         const std::function<void(const WideString&)>& showMessage,
                         const std::function<void(const std::string&)>& fileWritten = {});

// The message refusing an area code, or empty when it is accepted.
WideString AreaCodeProblem(const WideString& areaCode);

// Pads text with spaces until its ANSI form takes at least width bytes.
WideString PadAnsi(const WideString& text, int32_t width);

// The lines of one workbook's submission file, without line ends. For an
// ANSI file, text the ANSI code page cannot hold raises EXLSError naming
// the workbook, the row and the character.
std::vector<WideString> SubmissionLines(const std::string& path, const TWorkbookAccess& book, bool hasTitle,
                                        bool isAnsi);

// The file name for a serial number: date, area code, "%.5d" serial, ".Txt".
std::string SubmissionFileName(const std::string& date, const std::string& areaCode, int32_t serial);

// Puts the bytes of one submission file in folder under the next free name
// and advances SerialNum past it (see MakeSubmissionFiles); returns the path.
std::string NextSubmissionFile(const std::string& folder, const std::string& bytes, TSettings& settings,
                               const WideString& areaCode, const std::string& date,
                               const std::string& settingsPath);

// Today's local date as "yyyymmdd".
std::string LocalDateText();
