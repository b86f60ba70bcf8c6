// What the clerk is told about a file that could not be opened.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "app/file_problem.h"
#include "workbook/unicode.h"

TEST(ReadErrorExplanation, OpenFailures) {
  const std::string missing = std::strerror(ENOENT);
  struct Case {
    std::string error;
    const char* explanation;
  } cases[] = {
      {"Cannot open file \"/in/gone.xls\". " + missing, "文件不存在"},
      // The name reached the reader with U+FFFD for bytes that were no UTF-8.
      {"Cannot open file \"/in/\xEF\xBF\xBD\xEF\xBF\xBD.xls\". " + missing, "文件名不是 UTF-8 编码，无法打开"},
      {"Cannot open file \"/in/a.xls\". " + std::string(std::strerror(EACCES)), "没有读取权限"},
      {"Cannot open file \"/in/\xEF\xBF\xBD.xls\". " + std::string(std::strerror(EACCES)), "没有读取权限"},
  };
  for (const Case& c : cases) EXPECT_EQ(WideToUtf8(ReadErrorExplanation(c.error)), c.explanation) << c.error;
}
