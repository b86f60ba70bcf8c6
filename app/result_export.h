// Writes the result list to an .xlsx workbook for clerks to pass on: one
// sheet, a header row, then one row per listed row with its file, folder,
// row number, the three fields and the reason; failing fields in red. A
// file that could not be checked is one row whose reason says why.
// Toolkit-free (libxlsxwriter): every window uses it.
#pragma once

#include <string>
#include <vector>

#include "app/verification_run.h"
#include "workbook/types.h"

struct TExportRow {
  WideString File;                // file name without folder
  WideString Folder;              // the file's folder
  WideString Texts[rcCount];      // row number, name, ID, mobile as listed
  bool Failed[rcCount] = {};
  WideString Reason;
};

// The captions of the header row: 文件名, 文件夹, 行号, 姓名, 身份证号码, 手机号码, 原因.
inline constexpr int kExportColumns = 7;
inline constexpr const char16_t* kExportCaptions[kExportColumns] = {u"文件名", u"文件夹", u"行号", u"姓名",
                                                                  u"身份证号码", u"手机号码", u"原因"};

// Raises EXLSError naming the file when it cannot be written.
void ExportResultWorkbook(const std::string& path, const std::vector<TExportRow>& rows);
