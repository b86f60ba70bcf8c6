#include "app/file_problem.h"

#include <cerrno>
#include <cstring>

#include "app/column_titles.h"
#include "workbook/unicode.h"

namespace {
bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }
}  // namespace

WideString ReadErrorExplanation(const std::string& error) {
  if (Has(error, "Password required")) return u"加密文件，未输入密码";
  if (Has(error, "Not enough memory")) return u"内存不足，无法读取此文件";
  if (Has(error, "Invalid password")) return u"加密文件，密码错误";
  if (Has(error, "this system offers no")) return u"加密文件，本系统无法解密";
  if (Has(error, "Cannot open file")) {
    // The reader names the system's reason as strerror gives it.
    // A name holding U+FFFD was decoded from bytes that are no UTF-8 (a
    // GBK name): those bytes are lost, so the file cannot be found by it.
    if (Has(error, std::strerror(ENOENT)))
      return Has(error, "\xEF\xBF\xBD") ? u"文件名不是 UTF-8 编码，无法打开" : u"文件不存在";
    if (Has(error, std::strerror(EACCES)) || Has(error, std::strerror(EPERM))) return u"没有读取权限";
    return u"无法打开文件";
  }
  return u"文件已损坏：无法按 Excel 工作簿读取";
}

WideString FormulaWithoutResultText(int32_t col, int32_t row) {
  return ColumnLetters(col) + Utf8ToWide(std::to_string(int64_t(row) + 1)) + u" 是公式，文件中没有保存计算结果，请用 Excel 打开并保存后再校验";
}
