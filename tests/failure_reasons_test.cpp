#include <gtest/gtest.h>

#include <map>

#include "app/failure_reasons.h"
#include "app/record_rules.h"
#include "app/seen_values.h"
#include "app/verification_run.h"
#include "tests/memory_workbook.h"
#include "workbook/unicode.h"

namespace {

std::string Reason(int column, const char* text, int32_t firstRow = 0) {
  return WideToUtf8(CellFailureReason(column, Utf8ToWide(text), firstRow));
}

// Collects the listed rows of a run.
struct TRows : TRunListener {
  std::vector<TListedRow> rows;
  void ResetList(const std::array<WideString, rcCount>&) override {}
  void AddGroup(const TRunGroup&) override {}
  void AddRow(const TListedRow& row) override { rows.push_back(row); }
  void RowsDone(bool) override {}
  void ShowMessage(const WideString&) override {}
};

}  // namespace

// Each failing text gets the reason of the first thing its rule trips over;
// a passing text gets none, so the reasons can never contradict the rules.
TEST(FailureReasons, NamesWhatTheRuleTripsOver) {
  struct Case {
    int column;
    const char* text;
    const char* reason;
  } cases[] = {
      {rcName, "", "姓名为空"},
      {rcName, " \t", "姓名为空"},
      {rcName, " 张 ", "姓名只有一个字，至少应有两个字"},
      {rcName, "张三", ""},
      {rcIdCard, "", "身份证号码为空"},
      {rcIdCard, "1.23456789012346E17",
       "身份证号码被存成了数字，超过15位的部分已被四舍五入（显示为“1.23456789012346E17”）：请把这一列设为文本格式，再重新录入身份证号码"},
      {rcIdCard, "1.1E+17", "身份证号码被存成了数字，超过15位的部分已被四舍五入（显示为“1.1E+17”）：请把这一列设为文本格式，再重新录入身份证号码"},
      {rcIdCard, "110105491231123", "身份证号码应为18位，这里是15位，这是15位旧身份证号码，对应的18位号码为“110105194912311233”"},
      {rcIdCard, "110105491331123", "身份证号码应为18位，这里是15位"},
      {rcIdCard, "1234561990010112333", "身份证号码应为18位，这里是19位"},
      {rcIdCard, "12345E199001011233", "身份证号码第6位“E”不是数字，前17位都应是数字"},
      {rcIdCard, "1234561990010112A3", "身份证号码第17位“A”不是数字，前17位都应是数字"},
      {rcIdCard, "123456199001011234", "身份证号码校验位错误：按前17位，第18位应为“3”，这里是“4”"},
      {rcIdCard, "110105194912310020", "身份证号码校验位错误：按前17位，第18位应为“X”，这里是“0”"},
      {rcIdCard, "123456199001011233", ""},
      {rcIdCard, "11010519491231002X", ""},
      {rcMobile, "", ""},
      {rcMobile, "1380000000", "手机号码应为11位，这里是10位"},
      {rcMobile, "138 0000 0000", "手机号码应为11位，这里是13位，清理后为“13800000000”，可以通过"},
      {rcMobile, "1380000000a", "手机号码第11位“a”不是半角数字"},
      {rcMobile, "１3800000000", "手机号码第1位“１”不是半角数字，其中第1位是全角“１”，应为半角“1”，清理后为“13800000000”，可以通过"},
      {rcMobile, "23800000000", "手机号码应以1开头，这里以“2”开头"},
      {rcMobile, "11000000000", "手机号码不能以110、111或112开头"},
      {rcMobile, "11200000000", "手机号码不能以110、111或112开头"},
      {rcMobile, "12000000000", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Reason(c.column, c.text), c.reason) << c.text;
    const std::u16string text = Utf8ToWide(c.text);
    const bool valid = c.column == rcName ? IsNameValid(text)
                       : c.column == rcIdCard ? IsIdCardValid(text)
                                              : IsMobileValid(text);
    EXPECT_EQ(valid, *c.reason == 0) << c.text;
  }
}

TEST(FailureReasons, DuplicatesNameTheFirstRow) {
  EXPECT_EQ(Reason(rcMobile, "13800000000(重复)", 2), "手机号码与第2行重复");
  EXPECT_EQ(Reason(rcIdCard, "123456199001011234(重复)", 7),
            "身份证号码校验位错误：按前17位，第18位应为“3”，这里是“4”；身份证号码与第7行重复");
  // Without a first row the suffix is part of the text.
  EXPECT_EQ(Reason(rcMobile, "13800000000(重复)"), "手机号码应为11位，这里是15位");

  TReasonRow row;
  row.Texts[rcName] = u"王";
  row.Texts[rcIdCard] = u"123456199001011233(重复)";
  row.Texts[rcMobile] = u"11000000000";
  row.Failed[rcName] = row.Failed[rcIdCard] = row.Failed[rcMobile] = true;
  row.FirstRow[rcIdCard] = 3;
  EXPECT_EQ(WideToUtf8(RowFailureReason(row)),
            "姓名只有一个字，至少应有两个字；身份证号码与第3行重复；手机号码不能以110、111或112开头");
}

// The run finds the row where a repeated value first appeared, comparing as
// the duplicate test does (case-insensitively, after trimming).
TEST(FailureReasons, RunKnowsTheFirstOccurrence) {
  std::map<std::string, TMemoryBook> books;
  books["/a.xls"] = TMemoryBook({
      {"姓名", "身份证", "手机"},
      {"张三", "11010519491231002x", "13800000000"},  // row 2: passes, first of both
      {"李四", "123456199001011233", "13900000000"},  // row 3
      {"王五", " 11010519491231002X", "13800000000 "},  // row 4: both repeat row 2
      {"赵六", "123456199001011233", "13700000000"},  // row 5: ID repeats row 3
      {"孙八", "ab12", "tel"},                        // row 6: no digit strings
      {"周九", "AB12", "TEL"},                        // row 7: both repeat row 6
  });
  books["/b.xls"] = TMemoryBook({{"t"}, {"钱七", "123456199001011233", "13800000000"}});
  // Known to the examiner, or looked up after the file: read on one thread,
  // and by two threads each over half of the rows (rows 2-4 and 5-7 of
  // a.xls: the first occurrences lie in both halves).
  const int64_t old = TVerificationRun::SplitFirstOccurrenceRows;
  const size_t kept = TSeenValues::MaxSlotsWithRows;
  for (auto [split, rows] : {std::pair{old, kept}, {old, size_t{0}}, {int64_t{1}, size_t{0}}}) {
    TVerificationRun::SplitFirstOccurrenceRows = split;
    TSeenValues::MaxSlotsWithRows = rows;
    TVerificationRun run([&](const std::string& p) { return books.at(p).Open(); });
    TRows listener;
    const TCheckOptions options{.UserNameCol = 0, .IdCardCol = 1, .MobileCol = 2, .MaxRow = -1, .HasTitle = true};
    run.Run({"/a.xls", "/b.xls"}, options, listener);
    ASSERT_EQ(listener.rows.size(), 4u);  // the same values in another file are no duplicates
    EXPECT_EQ(run.FirstOccurrence(0, 0, rcIdCard), 2);
    EXPECT_EQ(run.FirstOccurrence(0, 0, rcMobile), 2);
    EXPECT_EQ(run.FirstOccurrence(0, 1, rcIdCard), 3);
    EXPECT_EQ(run.FirstOccurrence(0, 1, rcMobile), 0);
    EXPECT_EQ(run.FirstOccurrence(0, 2, rcIdCard), 0);
    EXPECT_EQ(run.FirstOccurrence(0, 3, rcIdCard), 6);
    EXPECT_EQ(run.FirstOccurrence(0, 3, rcMobile), 6);
    EXPECT_EQ(run.GroupPath(0), "/a.xls");
    EXPECT_EQ(run.Stats().FilesChecked, 2);
    EXPECT_EQ(run.Stats().RowsExamined, 7);
    EXPECT_EQ(run.Stats().RowsListed, 4);
  }
  TVerificationRun::SplitFirstOccurrenceRows = old;
  TSeenValues::MaxSlotsWithRows = kept;
}
