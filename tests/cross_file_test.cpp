// Repeats across the files of one run (DuplicatesAcrossFiles): the same
// person sent by two units.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "app/result_list.h"
#include "app/tsv_listener.h"
#include "tests/memory_workbook.h"
#include "workbook/unicode.h"

namespace {

struct TCrossRun {
  std::map<std::string, TMemoryBook> books;
  TCheckOptions options{.UserNameCol = 0, .IdCardCol = 1, .MobileCol = 2, .MaxRow = -1, .HasTitle = true};
  TResultList list;
  // The ROW lines, and the list fed beside them.
  std::vector<std::string> Check(const std::vector<std::string>& files) {
    TVerificationRun run([this](const std::string& path) { return books.at(path).Open(); });
    std::vector<std::string> lines;
    struct TBoth : TResultListListener {
      TTsvListener tsv;
      TBoth(TResultList& l, std::vector<std::string> f, std::vector<std::string>& lines)
          : TResultListListener(l, std::move(f)), tsv([&lines](const std::string& s) {
              if (s.starts_with("ROW")) lines.push_back(s);
            }) {}
      void AddGroup(const TRunGroup& g) override {
        TResultListListener::AddGroup(g);
        tsv.AddGroup(g);
      }
      void AddRow(const TListedRow& r) override {
        TResultListListener::AddRow(r);
        tsv.AddRow(r);
      }
    } listener(list, files, lines);
    run.Run(files, options, listener);
    listener.Finish(run.Stats());
    list.TakeViewChange();
    return lines;
  }
  // The reason of a listed cell, by group and row within it.
  std::string Reason(int group, int row, int column) const { return WideToUtf8(list.CellReason(group, row, column)); }
};

const char kId1[] = "320102199609051005";
const char kId2[] = "11010519491231002X";

}  // namespace

// A value of an earlier file fails where it appears again, its row listed
// in row order among the file's other failing rows, and its reason names
// the file and row of the first; off, nothing changes; the files of a run
// are compared only within the run.
TEST(CrossFile, RepeatsOfEarlierFilesFailNamingTheFile) {
  TCrossRun r;
  r.books["/a/甲.xls"] = TMemoryBook({{"t"}, {"张三", kId1, "13800000005"}, {"李四", kId2, ""}});
  r.books["/b/乙.xls"] = TMemoryBook({
      {"t"},
      {"王", "320102199609051013", ""},       // fails alone (row 2)
      {"王五", "320102199609051021", ""},     // no repeat (row 3)
      {"赵六", kId2, "13900000009"},          // ID of 甲 row 3 (row 4)
      {"钱七", "32010219960905103x", " 13800000005 "},  // mobile of 甲 row 2 (row 5)
      {"孙八", kId2, ""},                     // ID of 甲 again, and a repeat of row 4 (row 6)
  });
  r.books["/c/丙.xls"] = TMemoryBook({{"t"}, {"周九", "320102199609051048", "13900000009"}});
  const std::vector<std::string> files = {"/a/甲.xls", "/b/乙.xls", "/c/丙.xls"};
  EXPECT_EQ(r.Check(files), (std::vector<std::string>{"ROW\t乙.xls\t2\t王\t320102199609051013\t\tname",
                                                     "ROW\t乙.xls\t6\t孙八\t11010519491231002X(重复)\t\tid"}));

  r.options.DuplicatesAcrossFiles = true;
  EXPECT_EQ(r.Check(files), (std::vector<std::string>{
                                "ROW\t乙.xls\t2\t王\t320102199609051013\t\tname",
                                "ROW\t乙.xls\t4\t赵六\t11010519491231002X\t13900000009\tid",
                                "ROW\t乙.xls\t5\t钱七\t32010219960905103X\t13800000005\tmobile",
                                "ROW\t乙.xls\t6\t孙八\t11010519491231002X(重复)\t\tid",
                                "ROW\t丙.xls\t2\t周九\t320102199609051048\t13900000009\tmobile",
                            }));
  EXPECT_EQ(r.Reason(0, 1, rcIdCard), "身份证号码与另一个文件“甲.xls”第3行重复");
  EXPECT_EQ(r.Reason(0, 2, rcMobile), "手机号码与另一个文件“甲.xls”第2行重复");
  EXPECT_EQ(r.Reason(0, 3, rcIdCard), "身份证号码与第4行重复；身份证号码与另一个文件“甲.xls”第3行重复");
  EXPECT_EQ(r.Reason(1, 0, rcMobile), "手机号码与另一个文件“乙.xls”第4行重复");
  EXPECT_EQ(WideToUtf8(r.list.SummaryText()), "共校验 3 个文件，检查 8 行，列出 5 行（比对各文件之间的重复）。");
  // The filter by repeats shows them.
  r.list.SetFilter(rkRepeated, {});
  EXPECT_EQ(r.list.VisibleRows(0), 3);

  // Two files of one name are told apart by their folders.
  r.books["/d/甲.xls"] = TMemoryBook({{"t"}, {"吴十", kId1, ""}});
  r.Check({"/a/甲.xls", "/d/甲.xls"});
  EXPECT_EQ(r.Reason(0, 0, rcIdCard), "身份证号码与另一个文件“/a/甲.xls”第2行重复");
}

// With the stricter checks, values that differ only by case, width or
// invisible characters are the same person's across files too.
TEST(CrossFile, StrictRepeatsIgnoreCaseWidthAndInvisibleCharacters) {
  TCrossRun r;
  r.options.DuplicatesAcrossFiles = true;
  r.options.StrictCheck = true;
  r.options.Today = 20270104;
  r.books["/a/甲.xls"] = TMemoryBook({{"t"}, {"张三", kId2, "13800000005"}});
  r.books["/b/乙.xls"] =
      TMemoryBook({{"t"}, {"李四", "320102199609051013", "+86 138-0000-0005"}, {"王五", "11010519491231002\uFF38", ""}});
  const std::vector<std::string> lines = r.Check({"/a/甲.xls", "/b/乙.xls"});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(WideToUtf8(r.list.SummaryText()), "共校验 2 个文件，检查 3 行，列出 2 行（严格校验，并比对各文件之间的重复）。");
  EXPECT_EQ(lines[0], "ROW\t乙.xls\t2\t李四\t320102199609051013\t+86 138-0000-0005\tmobile");
  EXPECT_EQ(r.Reason(0, 0, rcMobile), "手机号码应为11位，这里是17位，清理后为“13800000005”，可以通过；"
                                      "手机号码与另一个文件“甲.xls”第2行重复");
  EXPECT_EQ(lines[1], "ROW\t乙.xls\t3\t王五\t11010519491231002\uFF38\t\tid");
  EXPECT_EQ(r.Reason(0, 1, rcIdCard), "身份证号码校验位错误：按前17位，第18位应为“X”，这里是“Ｘ”，其中第18位是全角“Ｘ”，应为半角“X”，"
            "清理后为“11010519491231002X”，可以通过；身份证号码与另一个文件“甲.xls”第2行重复");
}

// A file named twice, or once more through a link, repeats no one but
// itself: its rows do not fail as repeats of their own copies.
TEST(CrossFile, AFileNamedTwiceIsNoOtherFile) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("pc_cross_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string a = (dir / "a.xls").string(), b = (dir / "b.xls").string(), link = (dir / "link.xls").string();
  std::ofstream(a) << "x";
  std::ofstream(b) << "x";
  std::error_code noLinks;
  fs::create_symlink(a, link, noLinks);
  TCrossRun r;
  r.options.DuplicatesAcrossFiles = true;
  const TMemoryBook book({{"t"}, {"张三", kId1, "13800000005"}});
  r.books[a] = r.books[b] = r.books[link] = book;
  std::vector<std::string> files = {a, a, b};
  if (!noLinks) files.push_back(link);
  const std::vector<std::string> lines = r.Check(files);
  // Only the other file b repeats a.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("ROW\tb.xls\t2\t")) << lines[0];
  fs::remove_all(dir);
}
