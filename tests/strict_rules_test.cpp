#include <gtest/gtest.h>

#include "app/record_rules.h"
#include "app/strict_rules.h"
#include "workbook/unicode.h"

namespace {

// An 18-character ID with its right check character.
std::u16string Id(const char* first17) {
  std::u16string id = Utf8ToWide(first17);
  id += IdCheckChar(id);
  return id;
}

}  // namespace

// Each stricter rule with a value that passes it and values that fail it;
// every value passes the ordinary rule, which the stricter one only adds to.
TEST(StrictRules, IdCards) {
  const int32_t today = 20270104;
  struct Case {
    const char* first17;
    const char* reason;
  } cases[] = {
      {"32010219960905100", ""},
      {"11010518800101001", ""},  // the standard's own example is born 1880
      {"81000020000229001", ""},  // Hong Kong, a leap day
      {"93000019900101001", ""},  // a foreigner's permanent residence card
      {"32010220270104001", ""},  // born today
      {"00010219960905100", "身份证号码前两位“00”不是省级行政区代码"},
      {"16010219960905100", "身份证号码前两位“16”不是省级行政区代码"},
      {"32010219960230100", "身份证号码第7到14位的出生日期“19960230”不是有效日期"},
      {"32010219001301100", "身份证号码第7到14位的出生日期“19001301”不是有效日期"},
      {"32010219000229100", "身份证号码第7到14位的出生日期“19000229”不是有效日期"},
      {"32010220270105100", "身份证号码的出生日期“20270105”晚于今天"},
      {"32010218791231100", "身份证号码的出生日期“18791231”早于1880年"},
  };
  for (const Case& c : cases) {
    const std::u16string id = Id(c.first17);
    ASSERT_TRUE(IsIdCardValid(id)) << c.first17;
    EXPECT_EQ(WideToUtf8(StrictIdCardReason(id, today)), c.reason) << c.first17;
  }
  // A value failing the ordinary rule is that rule's to explain.
  EXPECT_EQ(StrictIdCardReason(u"00000000000000000A", today), u"");
}

TEST(StrictRules, MobilesAndNames) {
  struct Case {
    bool mobile;
    std::u16string text;
    const char* reason;
  } cases[] = {
      {true, u"13800000005", ""},
      {true, u"19912345678", ""},
      {true, u"", ""},
      {true, u"12000000000", "手机号码第2位应为3到9，这里是“2”"},
      {true, u"10000000000", "手机号码第2位应为3到9，这里是“0”"},
      {true, u"11100000000", ""},  // the ordinary rule fails it already
      {false, u"张三", ""},
      {false, u"阿依古丽·买买提", ""},
      {false, u"John Smith", ""},
      {false, u"\u3000\u3000", "姓名只有空白字符"},
      {false, u"\u00A0\u200B", "姓名只有空白字符"},
      {false, u"\U00020BB7", "姓名只有一个字，至少应有两个字"},
      {false, u"\U00020BB7\u4E00", ""},
      {false, u"张三2", "姓名中混有数字或字母“2”"},
      {false, u"李Ａ", "姓名中混有数字或字母“Ａ”"},
      {false, u"阿依古丽•买买提", "姓名中的间隔号应为“·”（U+00B7），这里是“•”"},
      {false, u"阿依古丽・买买提", "姓名中的间隔号应为“·”（U+00B7），这里是“・”"},
      {false, u"阿依古丽.买买提", "姓名中的间隔号应为“·”（U+00B7），这里是“.”"},
      {false, u"阿依古丽．买买提", "姓名中的间隔号应为“·”（U+00B7），这里是“．”"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WideToUtf8(c.mobile ? StrictMobileReason(c.text) : StrictNameReason(c.text)), c.reason)
        << WideToUtf8(c.text);
}

TEST(StrictRules, DuplicateKeysIgnoreCaseWidthAndInvisibleCharacters) {
  const std::u16string key = StrictDuplicateKey(u"11010519491231002X");
  for (const char16_t* same : {u"11010519491231002x", u"11010519491231002\uFF38", u"\u202D11010519491231002X\u202C",
                               u"110105 19491231 002X", u"\uFF11\uFF11010519491231002X"})
    EXPECT_EQ(StrictDuplicateKey(same), key) << WideToUtf8(same);
  EXPECT_NE(StrictDuplicateKey(u"110105194912310021"), key);
}
