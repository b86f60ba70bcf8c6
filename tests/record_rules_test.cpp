#include <gtest/gtest.h>

#include "app/record_rules.h"
#include "workbook/unicode.h"

TEST(RecordRules, IdCard) {
  struct Case {
    const char* id;
    bool valid;
  } cases[] = {
      {"123456199001011233", true},    // weighted sum 240, 240 mod 11 = 9, check '3'
      {"123456199001011234", false},
      {"000000000000000001", true},    // sum 0, check '1'
      {"000000000000000000", false},
      {"11010519491231002X", true},    // check character X
      {"11010519491231002x", false},   // the run upper-cases first; the rule itself does not
      {"12345619900101123", false},    // 17 characters
      {"1234561990010112333", false},  // 19 characters, the first 18 a valid ID
      {"12345619900101123312", false}, // 20 characters
      {"11010519491231002XX", false},
      {"1.23456789012346E17", false},  // an ID stored as a number
      {"1234561990010112A3", false},   // non-digit among the first 17 fails the row
      {"12345 199001011233", false},
      {"１23456199001011233", false},  // full-width digit
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsIdCardValid(Utf8ToWide(c.id)), c.valid) << c.id;
}

TEST(RecordRules, Mobile) {
  struct Case {
    const char* mobile;
    bool valid;
  } cases[] = {
      {"13800000000", true},  {"10000000000", true},  {"12000000000", true},
      {"11000000000", false}, {"11100000000", false}, {"11200000000", false},
      {"11300000000", true},  {"23800000000", false}, {"1380000000", false},
      {"138000000000", false}, {"1380000000a", false}, {"１3800000000", false},
      {"", true},             {"  13800000000 ", true}, {" ", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsMobileValid(Utf8ToWide(c.mobile)), c.valid) << c.mobile;
}

TEST(RecordRules, NameAndText) {
  EXPECT_TRUE(IsNameValid(u"张三"));
  EXPECT_FALSE(IsNameValid(u"张"));
  EXPECT_FALSE(IsNameValid(u" 张\t"));
  EXPECT_FALSE(IsNameValid(u""));
  EXPECT_EQ(TrimText(u"\x01 a b\r\n "), u"a b");
  EXPECT_EQ(TrimText(u"\u3000a\u3000"), u"\u3000a\u3000");  // only codes up to 32 are trimmed
  EXPECT_EQ(UpperAscii(u"ab\u00e9x"), u"AB\u00e9X");
  // Eight characters at a time and the rest one by one: every character
  // around the letters, at every place of a text longer than eight.
  for (char16_t c : {u'`', u'a', u'm', u'z', u'{', u'A', u'Z', u'@', char16_t(0x161), u'\uFF41', u'\0'}) {
    const char16_t up = c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
    for (size_t at = 0; at < 19; ++at) {
      WideString s(19, u'q'), want(19, u'Q');
      s[at] = c;
      want[at] = up;
      EXPECT_EQ(UpperAscii(s), want) << int(c) << " " << at;
    }
  }
  EXPECT_EQ(TrimText(u"a"), u"a");
  EXPECT_EQ(TrimText(u"  "), u"");
  EXPECT_EQ(FoldCase(u"AbÉЖＡ"), FoldCase(u"aBéжａ"));
}
