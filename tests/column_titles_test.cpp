#include "app/column_titles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workbook/unicode.h"

namespace {

// Columns from a title row given as UTF-8 cells from column A.
TTitleColumns FromTitles(const std::vector<std::string>& row, TCheckColumns configured = {0, 1, 2}) {
  return ColumnsFromTitles(configured, [&](int32_t col, WideString& out) {
    if (size_t(col) < row.size()) out = Utf8ToWide(row[size_t(col)]);
  });
}

}  // namespace

TEST(ColumnTitles, TitleRowToColumns) {
  struct Case {
    std::vector<std::string> titles;
    TTitleVerdict verdict;
    TCheckColumns columns;  // used for the file
    bool note;              // the heading says the columns came from the titles
  } cases[] = {
      // The most common layout: 序号 first, 性别 between.
      {{"序号", "姓名", "性别", "身份证号码", "手机号码"}, tvFound, {1, 3, 4}, true},
      // The configured layout itself: nothing to say.
      {{"姓名", "身份证号码", "手机号码"}, tvFound, {0, 1, 2}, false},
      // Other titles offices use, full-width and with spaces.
      {{"名 字", "公民身份号码", "联系电话"}, tvFound, {0, 1, 2}, false},
      {{"编号", "证件号码", "移动电话", "名字"}, tvFound, {3, 1, 2}, true},
      {{"", "", "手机号", "身份证号", "姓　名"}, tvFound, {4, 3, 2}, true},
      {{"ＩＤ", "手机", "姓名", "身份证号"}, tvFound, {2, 3, 1}, true},
      // No known title: the configured columns.
      {{"甲", "乙", "丙"}, tvNoTitles, {0, 1, 2}, false},
      {{}, tvNoTitles, {0, 1, 2}, false},
      // Some titles, where configured: the configured columns.
      {{"姓名", "身份证", "电话"}, tvConsistent, {0, 1, 2}, false},
      {{"姓名", "身份证号码"}, tvConsistent, {0, 1, 2}, false},
      // Some titles elsewhere, or one twice: the file ends with a message.
      {{"序号", "姓名", "身份证号码"}, tvConflict, {0, 1, 2}, false},
      {{"姓名", "身份证号码", "手机号码", "手机"}, tvConflict, {0, 1, 2}, false},
      {{"姓名", "姓名", "身份证号码", "手机号码"}, tvConflict, {0, 1, 2}, false},
  };
  for (const Case& c : cases) {
    std::string row;
    for (const std::string& t : c.titles) row += t + "|";
    const TTitleColumns got = FromTitles(c.titles);
    EXPECT_EQ(got.Verdict, c.verdict) << row;
    EXPECT_EQ(got.Columns.UserNameCol, c.columns.UserNameCol) << row;
    EXPECT_EQ(got.Columns.IdCardCol, c.columns.IdCardCol) << row;
    EXPECT_EQ(got.Columns.MobileCol, c.columns.MobileCol) << row;
    if (c.verdict == tvFound) EXPECT_EQ(!got.Text.empty(), c.note) << row;
  }
}

TEST(ColumnTitles, TextsNameColumnsAndTitlesFound) {
  EXPECT_EQ(WideToUtf8(FromTitles({"序号", "姓名", "性别", "身份证号码", "手机号码"}).Text),
            "按标题行找到的列：姓名 B 列，身份证号码 D 列，手机号码 E 列");
  const std::string conflict = WideToUtf8(FromTitles({"序号", "姓名", "身份证号", "手机", "手机号码"}).Text);
  EXPECT_NE(conflict.find("“姓名”（B 列）、“身份证号”（C 列）、“手机”（D 列）、“手机号码”（E 列）"), std::string::npos)
      << conflict;
  EXPECT_NE(conflict.find("手机号码的标题出现了 2 次"), std::string::npos) << conflict;
  EXPECT_NE(conflict.find("Config.ini 设置的列：姓名 A 列，身份证号码 B 列，手机号码 C 列"), std::string::npos) << conflict;
  EXPECT_EQ(WideToUtf8(ColumnLetters(0)), "A");
  EXPECT_EQ(WideToUtf8(ColumnLetters(25)), "Z");
  EXPECT_EQ(WideToUtf8(ColumnLetters(26)), "AA");
  EXPECT_EQ(WideToUtf8(ColumnLetters(16383)), "XFD");
}
