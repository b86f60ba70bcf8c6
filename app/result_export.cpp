#include "app/result_export.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/safe_file.h"
#include "platform/platform.h"
#include "workbook/unicode.h"

namespace {

// A cell holds at most 32,767 characters; longer text is cut at a character
// boundary.
std::string CellText(const WideString& s) {
  constexpr size_t kMaxChars = 32767;
  if (s.size() <= kMaxChars) return WideToUtf8(s);
  size_t n = kMaxChars;
  if (s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) --n;
  return WideToUtf8(std::u16string_view(s).substr(0, n));
}

// Frees a workbook that is given up without writing it.
struct TDiscard {
  void operator()(lxw_workbook* book) const { lxw_workbook_free(book); }
};

// What the system said when the workbook could not be written, in the
// clerks' words for the common cases, the library's text otherwise.
std::string SystemReason(int error, const char* library) {
  switch (error) {
    case ENOSPC: return "磁盘空间不足";
    case EACCES:
    case EPERM: return "没有写入权限";
    case EROFS: return "磁盘只能读、不能写";
    default: break;
  }
  return error != 0 ? platform::ErrorText(error) : std::string(library);
}

}  // namespace

void ExportResultWorkbook(const std::string& path, const std::vector<TExportRow>& rows) {
  // Written beside the target and renamed over it once complete, so a failed
  // export leaves no half-written workbook under the chosen name.
  const std::string part = path + ".part";
  auto fail = [&](const std::string& why) {
    std::remove(part.c_str());
    throw EXLSError("无法写入文件“" + path + "”：" + why);
  };
  if (rows.size() + 1 > LXW_ROW_MAX) fail("结果超过一个工作表能容纳的行数");
  std::unique_ptr<lxw_workbook, TDiscard> book(workbook_new(part.c_str()));
  if (!book) fail("无法创建文件");
  lxw_worksheet* sheet = workbook_add_worksheet(book.get(), "校验结果");
  lxw_format* header = workbook_add_format(book.get());
  format_set_bold(header);
  lxw_format* red = workbook_add_format(book.get());
  format_set_font_color(red, 0xFF0000);

  lxw_error err = LXW_NO_ERROR;
  auto check = [&](lxw_error e) {
    if (e != LXW_NO_ERROR && err == LXW_NO_ERROR) err = e;
  };
  for (int c = 0; c < kExportColumns; ++c) check(worksheet_write_string(sheet, 0, lxw_col_t(c), WideToUtf8(kExportCaptions[c]).c_str(), header));
  lxw_row_t r = 1;
  for (const TExportRow& row : rows) {
    check(worksheet_write_string(sheet, r, 0, CellText(row.File).c_str(), nullptr));
    if (!row.Folder.empty()) check(worksheet_write_string(sheet, r, 1, CellText(row.Folder).c_str(), nullptr));
    // The row number as a number, so the sheet sorts by it.
    const std::string number = WideToUtf8(row.Texts[rcRow]);
    char* end = nullptr;
    const double n = std::strtod(number.c_str(), &end);
    if (!number.empty() && end && *end == 0)
      check(worksheet_write_number(sheet, r, 2, n, nullptr));
    else if (!number.empty())
      check(worksheet_write_string(sheet, r, 2, number.c_str(), nullptr));
    for (int c = rcName; c < rcCount; ++c) {
      // IDs and mobile numbers stay text: as numbers they would lose digits.
      const std::string text = CellText(row.Texts[c]);
      if (!text.empty())
        check(worksheet_write_string(sheet, r, lxw_col_t(c + 2), text.c_str(), row.Failed[c] ? red : nullptr));
      else if (row.Failed[c])
        check(worksheet_write_blank(sheet, r, lxw_col_t(c + 2), red));
    }
    if (!row.Reason.empty()) check(worksheet_write_string(sheet, r, 6, CellText(row.Reason).c_str(), nullptr));
    if (err != LXW_NO_ERROR) fail(lxw_strerror(err));
    ++r;
  }
  worksheet_freeze_panes(sheet, 1, 0);
  const double widths[kExportColumns] = {24, 30, 8, 12, 22, 16, 60};
  for (int c = 0; c < kExportColumns; ++c) check(worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), widths[c], nullptr));
  if (err != LXW_NO_ERROR) fail(lxw_strerror(err));
  errno = 0;
  err = workbook_close(book.release());
  if (err != LXW_NO_ERROR) fail(SystemReason(errno, lxw_strerror(err)));
  if (!RenameReplacing(part, path)) fail("无法替换原有文件");
}
