#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "app/cli.h"
#include "workbook/unicode.h"

TEST(Cli, ErrorReportAppendsFullStop) {
  EXPECT_EQ(ErrorReportText("File not found"), "File not found.");
  EXPECT_EQ(ErrorReportText("Done."), "Done.");
  // A CR inside a read error ends a line instead of going back over it.
  EXPECT_EQ(ErrorReportText("a.xls: Error on reading record # 5, 00FD Offs: 00000022\rRead error at 00000034"),
            "a.xls: Error on reading record # 5, 00FD Offs: 00000022\nRead error at 00000034.");
  EXPECT_EQ(ErrorReportText("x\r\ny\r"), "x\ny\n.");
}

TEST(Cli, EscapeField) {
  EXPECT_EQ(EscapeField("a\\b\tc\nd\re"), "a\\\\b\\tc\\nd\\re");
}

// Fields appended straight from UTF-16: one to four byte sequences, lone
// surrogates (U+FFFD) at the end and in the middle, the escaped characters
// (as EscapeField escapes the UTF-8).
TEST(Cli, AppendedFieldIsEscapedUtf8) {
  struct TCase {
    std::u16string text;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"plain", "plain"},
      {u"a\\b\tc\nd\re", "a\\b\tc\nd\re"},
      {u"\u00e9\u5f20\\", "\xC3\xA9\xE5\xBC\xA0\\"},
      {u"\U0001F600x\U00010000", "\xF0\x9F\x98\x80x\xF0\x90\x80\x80"},
      {std::u16string(1, char16_t(0xD83D)), "\xEF\xBF\xBD"},
      {std::u16string(u"x") + char16_t(0xDC00) + u"\t" + char16_t(0xD800) + u"y",
       "x\xEF\xBF\xBD\t\xEF\xBF\xBDy"},
  };
  for (const TCase& c : cases) {
    std::string out = "head";
    AppendUtf8(c.text, out);
    EXPECT_EQ(out, "head" + c.utf8);
    out = "head";
    AppendUtf8(c.text, out, true);
    EXPECT_EQ(out, "head" + EscapeField(c.utf8));
  }
}

// The password is the file's first line without its line end, whatever
// follows; a missing file is an error naming it.
TEST(Cli, PasswordFileGivesItsFirstLine) {
  const std::string path = ::testing::TempDir() + "pc_password_file.txt";
  struct TCase {
    std::string bytes, password;
  } cases[] = {
      {"secret\r\nsecond line\r\n", "secret"},
      {"secret\nsecond", "secret"},
      {"no line end", "no line end"},
      {"", ""},
      {"\n", ""},
      {std::string("p\0w\xE5\xAF\x86\r", 7), std::string("p\0w\xE5\xAF\x86", 6)},
      // A byte-order mark is no part of the password.
      {"\xEF\xBB\xBF\xE5\xAF\x86\r\n", "\xE5\xAF\x86"},
      {"\xEF\xBBx", "\xEF\xBBx"},
      {std::string("\xFF\xFE\xC6\x5Bx\0\r\0\n\0y\0", 12), "\xE5\xAF\x86x"},
      {std::string("\xFE\xFF\x5B\xC6\0x", 6), "\xE5\xAF\x86x"},
  };
  for (const TCase& c : cases) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
    std::fclose(f);
    std::string password = "old", error;
    EXPECT_TRUE(ReadPasswordFile(path, password, error)) << error;
    EXPECT_EQ(password, c.password);
  }
  std::remove(path.c_str());
  std::string password, error;
  EXPECT_FALSE(ReadPasswordFile(path, password, error));
  EXPECT_NE(error.find("Cannot open file \"" + path + "\""), std::string::npos) << error;
}
