#include <gtest/gtest.h>

#include <cstdio>

#include "app/failure_reasons.h"
#include "app/record_rules.h"
#include "app/seen_values.h"
#include "app/strict_rules.h"
#include "app/tsv_listener.h"
#include "app/verification_run.h"
#include "tests/memory_workbook.h"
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
      {true, u"16600000000", ""},
      {true, u"15400000000", "手机号码的号段“154”不是已分配的手机号段"},
      {true, u"16100000000", "手机号码的号段“161”不是已分配的手机号段"},
      {true, u"16400000000", "手机号码的号段“164”不是已分配的手机号段"},
      {true, u"19400000000", "手机号码的号段“194”不是已分配的手机号段"},
      {true, u"14000000000", "手机号码的号段“140”不是已分配的手机号段"},
      {true, u"14400000000", "手机号码的号段“144”不是已分配的手机号段"},
      {true, u"14600000000", "手机号码的号段“146”不是已分配的手机号段"},
      {true, u"14800000000", "手机号码的号段“148”不是已分配的手机号段"},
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
  const std::u16string key = StrictDuplicateKey(u"11010519491231002X", false);
  for (const char16_t* same : {u"11010519491231002x", u"11010519491231002\uFF38", u"\u202D11010519491231002X\u202C",
                               u"110105 19491231 002X", u"\uFF11\uFF11010519491231002X"})
    EXPECT_EQ(StrictDuplicateKey(same, false), key) << WideToUtf8(same);
  EXPECT_NE(StrictDuplicateKey(u"110105194912310021", false), key);
  EXPECT_EQ(StrictDuplicateKey(u"+86 138-0000-0005", true), u"13800000005");
}

namespace {

// The ROW lines of a run over one in-memory sheet (name, ID, mobile).
struct TStrictRun {
  TMemoryBook book;
  TCheckOptions options{.UserNameCol = 0, .IdCardCol = 1, .MobileCol = 2, .MaxRow = -1, .HasTitle = false};
  TVerificationRun run{[this](const std::string&) { return book.Open(); }};
  std::vector<std::string> Check() {
    std::vector<std::string> lines;
    TTsvListener listener([&](const std::string& l) {
      if (l.starts_with("ROW")) lines.push_back(l);
    });
    run.Run({"/d/a.xls"}, options, listener);
    return lines;
  }
};

}  // namespace

// With the stricter checks on, rows that pass the rules fail them, and
// repeats that differ only by case, width or invisible characters are
// found, with the row of the first; off, the run lists what it always did.
// The same on one thread and on two, with the first rows kept by the
// duplicate sets and with them looked up after the read.
TEST(StrictRules, RunListsStrictFailuresOnlyWhenOn) {
  const std::string good = WideToUtf8(Id("32010219960905100"));
  const std::string badProvince = WideToUtf8(Id("16010219960905100"));
  const std::string x = WideToUtf8(Id("11010519491231002").substr(0, 17)) + "X";  // ...002X
  TMemoryBook::Rows rows;
  // Plain rows around the ones of interest, enough for the second thread.
  for (int i = 0; i < 200; ++i) {
    char first17[18];
    std::snprintf(first17, sizeof first17, "3201021990%07d", 1010000 + i);
    rows.push_back({"张三", WideToUtf8(Id(first17)), ""});
  }
  rows.push_back({"李四", good, "13800000005"});
  rows.push_back({"王五", badProvince, "12000000001"});
  rows.push_back({"赵六", "\u202D" + good.substr(0, 17) + std::string("\xEF\xBC\x95"), "+86 138-0000-0005"});
  rows.push_back({"\xE3\x80\x80\xE3\x80\x80", x, "13900000009"});
  rows.push_back({"钱七", "11010519491231002x", "13900000008"});
  TStrictRun r;
  r.book = TMemoryBook(rows);
  const std::vector<std::string> plainLines = r.Check();
  // Without the stricter checks: the direction mark and the full-width 5
  // fail the ID rule; the two X and x IDs are repeats as ever.
  ASSERT_EQ(plainLines.size(), 2u);
  EXPECT_TRUE(plainLines[0].starts_with("ROW\ta.xls\t203\t赵六\t")) << plainLines[0];
  EXPECT_TRUE(plainLines[1].starts_with("ROW\ta.xls\t205\t钱七\t")) << plainLines[1];

  r.options.StrictCheck = true;
  r.options.Today = 20270104;
  const std::vector<std::string> expected = {
      "ROW\ta.xls\t202\t王五\t" + badProvince + "\t12000000001\tid,mobile",
      "ROW\ta.xls\t203\t赵六\t\u202D" + good.substr(0, 17) + "\xEF\xBC\x95(重复)\t+86 138-0000-0005(重复)\tid,mobile",
      "ROW\ta.xls\t204\t\xE3\x80\x80\xE3\x80\x80\t" + x + "\t13900000009\tname",
      "ROW\ta.xls\t205\t钱七\t11010519491231002X(重复)\t13900000008\tid",
  };
  const int64_t threads = TVerificationRun::TwoThreadExamineRows, chunk = TVerificationRun::ExamineChunkRows;
  const size_t kept = TSeenValues::MaxSlotsWithRows;
  for (const auto& [two, keep] : {std::pair{false, true}, {true, true}, {false, false}, {true, false}}) {
    TVerificationRun::TwoThreadExamineRows = two ? 64 : 1 << 30;
    TVerificationRun::ExamineChunkRows = 32;
    TSeenValues::MaxSlotsWithRows = keep ? kept : 0;
    EXPECT_EQ(r.Check(), expected) << two << keep;
    // The repeats name the rows of their first occurrences.
    EXPECT_EQ(r.run.FirstOccurrence(0, 1, rcIdCard), 201);
    EXPECT_EQ(r.run.FirstOccurrence(0, 1, rcMobile), 201);
    EXPECT_EQ(r.run.FirstOccurrence(0, 3, rcIdCard), 204);
  }
  TVerificationRun::TwoThreadExamineRows = threads;
  TVerificationRun::ExamineChunkRows = chunk;
  TSeenValues::MaxSlotsWithRows = kept;
  EXPECT_EQ(r.run.StrictToday(), 20270104);
  // Their reasons: the stricter rule's where the rule passed.
  EXPECT_EQ(WideToUtf8(CellFailureReason(rcIdCard, Utf8ToWide(badProvince), 0, 20270104)),
            "身份证号码前两位“16”不是省级行政区代码");
  EXPECT_EQ(CellFailureReason(rcIdCard, Utf8ToWide(badProvince), 0), u"");
  EXPECT_EQ(WideToUtf8(CellFailureReason(rcName, u"\u3000\u3000", 0, 20270104)), "姓名只有空白字符");
}
