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
      // Templates' marks of required fields, notes in brackets, line breaks and colons.
      {{"序号", "*姓名", "性别", "※身份证号码", "手机号码（必填）"}, tvFound, {1, 3, 4}, true},
      {{"姓名：", "身份证号码\n(18位)", "手机号码【必填】"}, tvFound, {0, 1, 2}, false},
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

// The title row among the first rows of a sheet (rows of UTF-8 cells from
// A1), and a row 0 without titles that holds a record.
TEST(ColumnTitles, TitleRowAmongTheFirstRows) {
  using Sheet = std::vector<std::vector<std::string>>;
  const std::vector<std::string> common = {"序号", "姓名", "性别", "身份证号码", "手机号码"};
  struct Case {
    const char* what;
    Sheet rows;
    TTitleVerdict verdict;
    int32_t titleRow;        // -1: row 0 is a data row
    TCheckColumns columns;
    const char* text;        // the heading's note
  } cases[] = {
      {"titles in row 1", {common, {"1", "张三"}}, tvFound, 0, {1, 3, 4},
       "按标题行找到的列：姓名 B 列，身份证号码 D 列，手机号码 E 列"},
      {"a banner above", {{"某某区2024年人员信息登记表"}, common, {"1", "张三"}}, tvFound, 1, {1, 3, 4},
       "按标题行找到的列：姓名 B 列，身份证号码 D 列，手机号码 E 列；标题行是第2行，从第3行开始校验"},
      {"banner and an empty row", {{"登记表"}, {}, {"姓名", "身份证号码", "手机号码"}}, tvFound, 2, {0, 1, 2},
       "标题行是第3行，从第4行开始校验"},
      {"titles below the rows looked at", {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, common}, tvNoTitles, 0, {0, 1, 2}, ""},
      {"unknown titles", {{"甲", "乙", "丙"}, {"张三", "110105194912310021", "13800000000"}}, tvNoTitles, 0, {0, 1, 2}, ""},
      {"an ID in row 1", {{"张三", "110105194912310021", "1380000000"}}, tvNoTitles, -1, {0, 1, 2},
       "第1行没有姓名、身份证号码、手机号码的标题，像是一条记录，已作为数据行校验"},
      {"a 15-digit ID with spaces", {{"张三", " 110105491231002 ", ""}}, tvNoTitles, -1, {0, 1, 2},
       "第1行没有姓名、身份证号码、手机号码的标题，像是一条记录，已作为数据行校验"},
      {"an 11-digit mobile", {{"张三", "", "13800000000"}}, tvNoTitles, -1, {0, 1, 2},
       "第1行没有姓名、身份证号码、手机号码的标题，像是一条记录，已作为数据行校验"},
      {"text of ID length", {{"张三", "身份证号码（十八位）请填写完整", "手机号码十一位"}}, tvNoTitles, 0, {0, 1, 2}, ""},
  };
  for (const Case& c : cases) {
    const TTitleColumns got = FindTitleRow(
        {0, 1, 2},
        [&](int32_t col, int32_t row, WideString& out) {
          if (size_t(row) < c.rows.size() && size_t(col) < c.rows[size_t(row)].size())
            out = Utf8ToWide(c.rows[size_t(row)][size_t(col)]);
        },
        kTitleColumns, int64_t(c.rows.size()));
    EXPECT_EQ(got.Verdict, c.verdict) << c.what;
    EXPECT_EQ(got.TitleRow, c.titleRow) << c.what;
    EXPECT_EQ(got.Columns.UserNameCol, c.columns.UserNameCol) << c.what;
    EXPECT_EQ(got.Columns.IdCardCol, c.columns.IdCardCol) << c.what;
    EXPECT_EQ(got.Columns.MobileCol, c.columns.MobileCol) << c.what;
    EXPECT_EQ(WideToUtf8(got.Text), c.text) << c.what;
  }
}
