// The result list a window draws: headings and rows, filter and sort, the
// texts of a selection (plain and HTML) and the rows of an export.
#include "app/result_list.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/memory_workbook.h"
#include "workbook/unicode.h"

namespace {

std::string U8(const WideString& s) { return WideToUtf8(s); }

struct ListFixture {
  std::map<std::string, TMemoryBook> books;
  TResultList list;
  TRunStats stats;

  ListFixture() {
    // Row 3 fails in three ways; 4 repeats row 2's mobile; 5 has an ID
    // stored as a number; 6 repeats row 2's ID.
    books["/in/甲.xls"] = TMemoryBook({
        {"姓名", "身份证", "手机"},
        {"张三", "123456199001011233", "13800000000"},
        {"王", "123456199001011234", "11000000000"},
        {"李四", "11010519491231002X", "13800000000"},
        {"赵六", 123456789012345678.0, "1380000000"},
        {"钱七", "123456199001011233", "13900000000"},
    });
    books["/in/乙.xls"] = TMemoryBook({{"t"}, {"", "000000000000000001", ""}});
  }
  void Run(const std::vector<std::string>& files) {
    TVerificationRun run([this](const std::string& path) -> std::unique_ptr<TWorkbookAccess> {
      auto it = books.find(path);
      if (it == books.end()) throw EXLSError("Cannot open file \"" + path + "\". No such file or directory");
      return it->second.Open();
    });
    TResultListListener listener(list, files);
    TCheckOptions o{.UserNameCol = 0, .IdCardCol = 1, .MobileCol = 2, .MaxRow = -1, .HasTitle = true};
    run.Run(files, o, listener);
    listener.Finish(run.Stats());
    list.TakeViewChange();
  }
  // The view as lines: "# heading" or the row number.
  std::vector<std::string> View() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < list.EntryCount(); ++i)
      out.push_back(list.Entry(i).Heading ? "# " + U8(list.CellText(i, 0)) : U8(list.CellText(i, rcRow)));
    return out;
  }
};

using Lines = std::vector<std::string>;

}  // namespace

TEST(ResultList, EntriesCellsAndReasons) {
  ListFixture f;
  f.Run({"/in/甲.xls", "/in/gone.xls", "/in/乙.xls"});
  EXPECT_EQ(f.View(), (Lines{"# 甲.xls　4 行有误", "3", "4", "5", "6", "# gone.xls　未校验：文件不存在",
                             "# 乙.xls　1 行有误", "2"}));
  EXPECT_EQ(f.list.ColumnCaption(rcReason), u"原因");
  // Row 3: every field fails, and the reason column joins their reasons.
  EXPECT_TRUE(f.list.CellFailed(1, rcName));
  EXPECT_FALSE(f.list.CellFailed(1, rcRow));
  EXPECT_EQ(U8(f.list.CellText(1, rcReason)),
            "姓名只有一个字，至少应有两个字；身份证号码校验位错误：按前17位，第18位应为“3”，这里是“4”；"
            "手机号码不能以110、111或112开头");
  EXPECT_EQ(U8(f.list.CellToolTip(2, rcMobile)), "手机号码与第2行重复");
  EXPECT_EQ(U8(f.list.CellToolTip(4, rcIdCard)), "身份证号码与第2行重复");
  EXPECT_TRUE(f.list.CellToolTip(2, rcName).empty());
  EXPECT_EQ(U8(f.list.CellToolTip(5, 0)), "/in/gone.xls\nCannot open file \"/in/gone.xls\". No such file or directory");
  EXPECT_EQ(f.list.HeadingEntry(2), 6u);
  EXPECT_EQ(f.list.RowEntry(0, 2), 3u);
}

TEST(ResultList, FilterAndSort) {
  ListFixture f;
  f.Run({"/in/甲.xls", "/in/gone.xls", "/in/乙.xls"});
  f.list.SetFilter(rkRepeated, {});
  EXPECT_EQ(f.View(), (Lines{"# 甲.xls　4 行有误，显示 2 行", "4", "6", "# gone.xls　未校验：文件不存在"}));
  f.list.SetFilter(rkName, {});
  EXPECT_EQ(f.View(), (Lines{"# 甲.xls　4 行有误，显示 1 行", "3", "# gone.xls　未校验：文件不存在",
                             "# 乙.xls　1 行有误，显示 1 行", "2"}));
  f.list.SetFilter(rkMobile | rkIdCard, {});
  EXPECT_EQ(f.View(), (Lines{"# 甲.xls　4 行有误，显示 4 行", "3", "4", "5", "6", "# gone.xls　未校验：文件不存在"}));
  // The search looks into cells and reasons, ASCII letters in either case.
  f.list.SetFilter(0, u"四舍五入");
  EXPECT_EQ(f.View(), (Lines{"# 甲.xls　4 行有误，显示 1 行", "5"}));
  f.list.SetFilter(0, u"1002x");
  EXPECT_EQ(f.View(), (Lines{"# 甲.xls　4 行有误，显示 1 行", "4"}));
  f.list.SetFilter(0, u"不存在");
  EXPECT_EQ(f.View(), (Lines{"# gone.xls　未校验：文件不存在"}));
  f.list.SetFilter(0, {});
  // Sorted within each group (texts by their characters' codes: 李 王 赵 钱).
  f.list.SetSort(rcName, false);
  EXPECT_EQ(f.View(), (Lines{"# 甲.xls　4 行有误", "4", "3", "5", "6", "# gone.xls　未校验：文件不存在",
                             "# 乙.xls　1 行有误", "2"}));
  f.list.SetSort(rcRow, true);
  EXPECT_EQ(f.View(), (Lines{"# 甲.xls　4 行有误", "6", "5", "4", "3", "# gone.xls　未校验：文件不存在",
                             "# 乙.xls　1 行有误", "2"}));
  f.list.SetSort(rcReason, false);
  EXPECT_EQ(U8(f.list.CellText(1, rcReason)), "姓名只有一个字，至少应有两个字；身份证号码校验位错误：按前17位，第18位应为“3”，这里是“4”；手机号码不能以110、111或112开头");
  // A change of filter or sort redraws from the first entry.
  f.list.TakeViewChange();
  f.list.SetSort(-1, false);
  const TViewChange c = f.list.TakeViewChange();
  EXPECT_TRUE(c.Any);
  EXPECT_EQ(c.From, 0u);
  EXPECT_FALSE(f.list.TakeViewChange().Any);
}

TEST(ResultList, SelectionTextsAndExportRows) {
  ListFixture f;
  f.Run({"/in/甲.xls", "/in/gone.xls", "/in/乙.xls"});
  // Row 4 of 甲, the missing file's heading, 乙's heading (its rows).
  const std::vector<size_t> sel = {2, 5, 6};
  EXPECT_EQ(U8(f.list.ClipboardText(sel)),
            "文件名\t行号\t姓名\t身份证号码\t手机号码\t原因\n"
            "甲.xls\t4\t李四\t11010519491231002X\t13800000000(重复)\t手机号码与第2行重复\n"
            "gone.xls\t\t\t\t\t未校验：文件不存在（Cannot open file \"/in/gone.xls\". No such file or directory）\n"
            "乙.xls\t2\t\t000000000000000001\t\t姓名为空\n");
  const std::string html = f.list.ClipboardHtml({2});
  EXPECT_NE(html.find("<td style='mso-number-format:\"\\@\"'>11010519491231002X</td>"), std::string::npos) << html;
  EXPECT_NE(html.find("<td style='mso-number-format:\"\\@\";color:#FF0000'>13800000000(重复)</td>"), std::string::npos)
      << html;
  EXPECT_NE(html.find("<th>身份证号码</th>"), std::string::npos);
  EXPECT_EQ(f.list.ClipboardHtml({}).find("<td"), std::string::npos);
  // Windows' HTML format: offsets of the document and the fragment.
  const std::string cf = WindowsClipboardHtml(html);
  auto offset = [&](const std::string& key) { return size_t(std::stoul(cf.substr(cf.find(key) + key.size(), 10))); };
  EXPECT_EQ(cf.rfind("Version:0.9\r\n", 0), 0u);
  EXPECT_EQ(cf.substr(offset("StartHTML:"), 6), "<html>");
  EXPECT_EQ(offset("EndHTML:"), cf.size());
  EXPECT_EQ(cf.substr(offset("StartFragment:"), 7), "<table>");
  EXPECT_EQ(cf.substr(offset("EndFragment:"), 18), "<!--EndFragment-->");
  // HTML special characters stay text.
  f.books["/in/丙.xls"] = TMemoryBook({{"t"}, {"<b>&", "", ""}});
  f.Run({"/in/丙.xls"});
  EXPECT_NE(f.list.ClipboardHtml({1}).find(">&lt;b&gt;&amp;</td>"), std::string::npos);

  f.Run({"/in/甲.xls", "/in/gone.xls", "/in/乙.xls"});
  f.list.SetFilter(rkName, {});
  const std::vector<TExportRow> rows = f.list.ExportRows();
  ASSERT_EQ(rows.size(), 6u);  // the filter does not hide rows from the export
  EXPECT_EQ(U8(rows[0].File), "甲.xls");
  EXPECT_EQ(U8(rows[0].Folder), "/in");
  EXPECT_EQ(U8(rows[4].File), "gone.xls");
  EXPECT_EQ(U8(rows[4].Reason).rfind("未校验：文件不存在", 0), 0u);
  EXPECT_TRUE(rows[0].Failed[rcName]);
  EXPECT_EQ(f.list.ExportRows({1}).size(), 1u);
}

TEST(ResultList, ClearAndSameNamedFiles) {
  ListFixture f;
  f.books["/x/甲.xls"] = f.books["/in/甲.xls"];
  f.Run({"/in/甲.xls", "/x/甲.xls"});
  EXPECT_EQ(U8(f.list.HeadingText(0)), "甲.xls（/in）　4 行有误");
  EXPECT_EQ(U8(f.list.HeadingText(1)), "甲.xls（/x）　4 行有误");
  f.list.Clear();
  EXPECT_FALSE(f.list.HasColumns());
  EXPECT_EQ(f.list.EntryCount(), 0u);
  EXPECT_TRUE(f.list.ExportRows().empty());
  const TViewChange c = f.list.TakeViewChange();
  EXPECT_TRUE(c.Any);
  EXPECT_EQ(c.From, 0u);
}

// A file's first occurrences arrive after its rows; with a search or a sort
// set meanwhile they join the view at the next TakeViewChange, and the rows
// a search finds by the reason's row number show then.
TEST(ResultList, FirstOccurrencesUnderASearchAndASort) {
  TResultList list;
  list.Reset({"/in/a.xls"}, {u"行号", u"姓名", u"身份证号码", u"手机号码"});
  list.SetFilter(0, u"第7行");
  list.SetSort(rcRow, true);
  TRunGroup g;
  g.Path = "/in/a.xls";
  g.Name = u"a.xls";
  list.AddGroup(g);
  for (int r = 0; r < 3; ++r) {
    TListedRow row;
    row.Row = r;
    row.Caption = Utf8ToWide(std::to_string(8 + r));
    row.Name = u"张三";
    row.IdCard = u"123456199001011233(重复)";
    row.Failed[rcIdCard] = row.Repeated[rcIdCard] = true;
    list.AddRow(row);
  }
  list.TakeViewChange();
  EXPECT_EQ(list.EntryCount(), 0u);  // no reason names row 7 yet
  for (int r = 0; r < 3; ++r) list.SetFirstOccurrence(0, r, rcIdCard, r == 1 ? 6 : 7);
  const TViewChange c = list.TakeViewChange();
  EXPECT_TRUE(c.Any);
  ASSERT_EQ(list.EntryCount(), 3u);
  EXPECT_EQ(U8(list.CellText(0, 0)), "a.xls　3 行有误，显示 2 行");
  EXPECT_EQ(U8(list.CellText(1, rcRow)), "10");
  EXPECT_EQ(U8(list.CellText(2, rcRow)), "8");
  EXPECT_EQ(U8(list.CellText(1, rcReason)), "身份证号码与第7行重复");
}
