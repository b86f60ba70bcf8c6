/*
 * Checks the texts given for ID card and mobile values that fail, then the conversion of 15-digit
 * ID cards and the calendar check. The first test runs a table of raw values, comparing each
 * reason word for word and then asking the validity rule about the same raw value, so reason and
 * verdict cannot drift apart. The second test calls its helpers directly with fixed inputs.
 */
#include <gtest/gtest.h>

#include "app/failure_reasons.h"
#include "app/record_rules.h"
#include "app/value_cleaning.h"
#include "workbook/unicode.h"

namespace {

// Converted to UTF-8 so that results compare directly with the narrow literals in the table.
std::string Reason(int column, const std::u16string& text) { return WideToUtf8(CellFailureReason(column, text, 0)); }

}  // namespace

// What pasted values carry and the screen does not show is named with its
// place, and the value that would pass once cleaned is given; a value that
// passes its rule still gets no reason, and cleaning never decides.
TEST(ValueCleaning, ReasonsNameInvisibleAndLookAlikeCharacters) {
  const std::u16string id = u"320102199609051005";  // valid
  struct Case {
    int column;
    std::u16string text;
    // An empty string means the value passes its rule; the check of the verdict below relies on
    // this.
    const char* reason;
  } cases[] = {
      {rcIdCard, id + u"\u00A0",
       "身份证号码应为18位，这里是19位，其中第19位是不可见的空格（U+00A0），清理后为“320102199609051005”，可以通过"},
      {rcIdCard, u"11010519491231002\uFF38",
       "身份证号码校验位错误：按前17位，第18位应为“X”，这里是“Ｘ”，其中第18位是全角“Ｘ”，应为半角“X”，"
       "清理后为“11010519491231002X”，可以通过"},
      {rcIdCard, u"11010519491231002\u00D7",
       "身份证号码校验位错误：按前17位，第18位应为“X”，这里是“×”，其中第18位是乘号“×”，应为字母“X”，"
       "清理后为“11010519491231002X”，可以通过"},
      {rcIdCard, u"11010519491231002\u2169",
       "身份证号码校验位错误：按前17位，第18位应为“X”，这里是“Ⅹ”，其中第18位是罗马数字“Ⅹ”，应为字母“X”，"
       "清理后为“11010519491231002X”，可以通过"},
      {rcIdCard, u"320102-19960905-1005",
       "身份证号码应为18位，这里是20位，清理后为“320102199609051005”，可以通过"},
      // Cleaned, it still fails: only the characters are named.
      {rcIdCard, u"32010219960905100\u200B6",
       "身份证号码应为18位，这里是19位，其中第18位是不可见的零宽字符（U+200B）"},
      {rcMobile, u"\u202D13800000005\u202C",
       "手机号码应为11位，这里是13位，其中开头和结尾有不可见的方向控制符（U+202D、U+202C），清理后为“13800000005”，可以通过"},
      {rcMobile, u"\uFEFF13800000005", "手机号码应为11位，这里是12位，其中第1位是不可见的字节顺序标记（U+FEFF），清理后为“13800000005”，可以通过"},
      {rcMobile, u"+86 138-0000-0005", "手机号码应为11位，这里是17位，清理后为“13800000005”，可以通过"},
      {rcMobile, u"008613800000005", "手机号码应为11位，这里是15位，清理后为“13800000005”，可以通过"},
      {rcMobile, u"8613800000005", "手机号码应为11位，这里是13位，清理后为“13800000005”，可以通过"},
      {rcMobile, u"138\u30000000\u30000005",
       "手机号码应为11位，这里是13位，其中第4位是全角空格（U+3000），第9位是全角空格（U+3000），清理后为“13800000005”，可以通过"},
      {rcMobile, u"\uFF11\uFF13\uFF18\uFF10\uFF10\uFF10\uFF10\uFF10\uFF10\uFF10\uFF15",
       "手机号码第1位“１”不是半角数字，其中第1位是全角“１”，应为半角“1”，第2位是全角“３”，应为半角“3”，"
       "第3位是全角“８”，应为半角“8”，另有8处，清理后为“13800000005”，可以通过"},
      {rcMobile, u"1380000000\uFE0F5", "手机号码应为11位，这里是12位，其中第11位是不可见的变体选择符（U+FE0F），清理后为“13800000005”，可以通过"},
      // A cleaned value that fails its rule is not offered.
      {rcMobile, u"+86 110-0000-0005", "手机号码应为11位，这里是17位"},
      {rcMobile, u"13800000005", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Reason(c.column, c.text), c.reason) << WideToUtf8(c.text);
    // Every column but rcIdCard falls to the mobile rule, so a case for another column needs its
    // own branch here.
    const bool valid = c.column == rcIdCard ? IsIdCardValid(c.text) : IsMobileValid(c.text);
    // The raw text is judged, not the cleaned one: "+86 138-0000-0005" must stay invalid although
    // its reason offers 13800000005.
    EXPECT_EQ(valid, *c.reason == 0) << WideToUtf8(c.text);
  }
}

TEST(ValueCleaning, OldIdCardsAndCalendarDates) {
  // The century 19 goes in after the six leading digits, giving 11010519491231123; its weighted
  // sum 185 leaves 9 modulo 11, which stands for check character 3.
  EXPECT_EQ(WideToUtf8(UpgradeOldIdCard(u"110105491231123")), "110105194912311233");
  EXPECT_TRUE(IsIdCardValid(UpgradeOldIdCard(u"320102960905100")));
  // In order: 31 February, month 13, only 14 digits, and a letter in last place. Each gives an
  // empty result.
  for (const char16_t* bad : {u"110105490231123", u"110105491301123", u"11010549123112", u"11010549123112X"})
    EXPECT_EQ(UpgradeOldIdCard(bad), u"") << WideToUtf8(bad);
  EXPECT_TRUE(IsCalendarDate(2000, 2, 29));
  // Century years are leap years only when divisible by 400, so 1900 fails where 2000 passes.
  EXPECT_FALSE(IsCalendarDate(1900, 2, 29));
  EXPECT_TRUE(IsCalendarDate(2024, 2, 29));
  EXPECT_FALSE(IsCalendarDate(2023, 2, 29));
  EXPECT_FALSE(IsCalendarDate(2023, 4, 31));
  EXPECT_FALSE(IsCalendarDate(2023, 0, 1));
}
