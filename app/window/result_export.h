// Writes the result list to an .xlsx workbook for clerks to pass on: one
// sheet, a header row, then one row per listed row with its file, row
// number, the three fields and the reason; failing fields in red.
#pragma once

#include <string>
#include <vector>

#include "app/verification_run.h"
#include "workbook/types.h"

struct TExportRow {
  WideString File;                // file name without folder
  WideString Texts[rcCount];      // row number, name, ID, mobile as listed
  bool Failed[rcCount] = {};
  WideString Reason;
};

// The captions of the header row: 文件名, 行号, 姓名, 身份证号码, 手机号码, 原因.
extern const char16_t* const kExportCaptions[6];

// Raises EXLSError naming the file when it cannot be written.
void ExportResultWorkbook(const std::string& path, const std::vector<TExportRow>& rows);
