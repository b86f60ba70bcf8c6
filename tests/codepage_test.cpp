/*
 * Checks conversion between code page bytes and UTF-16 in both directions, including input that
 * has no counterpart on the other side. The ANSI code page is state shared by the whole process,
 * so the test that changes it sets it back to 936 afterwards.
 */
#include <gtest/gtest.h>

#include "workbook/codepage.h"
#include "workbook/unicode.h"

namespace {

TEST(CodePage, Decode) {
  struct TCase {
    std::string bytes;
    int codepage;
    const char* want;
  };
  const TCase cases[] = {
      {"\xD5\xC5\xC8\xFD", 936, "张三"},
      {"\xB1\x69\xA4\x54", 950, "張三"},
      {"caf\xE9", 1252, "café"},
      {"\x80", 1252, "€"},
      {"\xCF\xF0\xE8", 1251, "При"},
      {"\xD5\xC5", 1200, "\u00D5\u00C5"},   // UTF-16 marker: byte per character
      {"\xD5\xC5", 4242, "\u00D5\u00C5"},   // unknown code page: byte per character
      {"ab\xFF", 936, "ab\uFFFD"},          // invalid byte
      {"\xD5", 936, "\uFFFD"},              // truncated sequence
      {"", 936, ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(WideToUtf8(DecodeCodePage(c.bytes, c.codepage)), c.want) << c.codepage;
}

TEST(CodePage, Encode) {
  EXPECT_EQ(EncodeCodePage(u"张三abc", 936), "\xD5\xC5\xC8\xFD" "abc");
  EXPECT_EQ(EncodeCodePage(u"a€\u0416b", 1252), "a\x80?b");
  // The surrogate pair is one character, so it gives one question mark, not two.
  EXPECT_EQ(EncodeCodePage(u"\U0001F600x", 936), "?x");
  EXPECT_EQ(EncodeCodePage(u"\xE9\u4E00", 4242), "\xE9?");
}

TEST(CodePage, ProcessWideAnsiCodePage) {
  // Needs 936 in force on entry.
  EXPECT_EQ(GetAnsiCodePage(), 936);
  SetAnsiCodePage(1252);
  EXPECT_EQ(EncodeAnsi(u"é"), "\xE9");
  EXPECT_EQ(DecodeAnsi("\xE9"), u"é");
  SetAnsiCodePage(936);
}

}  // namespace
