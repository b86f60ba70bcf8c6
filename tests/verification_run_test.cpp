#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <new>
#include <system_error>

#include "app/cli.h"
#include "app/tsv_listener.h"
#include "app/verification_run.h"
#include "tests/memory_workbook.h"
#include "workbook/types.h"
#include "workbook/unicode.h"

namespace {

using Lines = std::vector<std::string>;

// Runs over in-memory workbooks named by path and returns the TSV events,
// plus an "ERROR" line when the run ended with an error.
struct RunFixture {
  std::map<std::string, TMemoryBook> books;
  TCheckOptions options{.UserNameCol = 0, .IdCardCol = 1, .MobileCol = 2, .MaxRow = -1, .HasTitle = false};
  // The callback captures this, so a fixture must not be copied or moved: the copy's run would
  // still look in the books of the original.
  TVerificationRun run{[this](const std::string& path) -> std::unique_ptr<TWorkbookAccess> {
    auto it = books.find(path);
    if (it == books.end()) throw EXLSError("Cannot open file \"" + path + "\". No such file or directory");
    return it->second.Open();
  }};
  // Assigned only when Run() returns normally; after an error it keeps its earlier value.
  TRunOutcome outcome = roAllCorrect;

  Lines Check(const std::vector<std::string>& files) {
    Lines lines;
    TTsvListener listener([&](const std::string& l) { lines.push_back(l); });
    try {
      outcome = run.Run(files, options, listener);
    } catch (const EXLSError& e) {
      lines.push_back(TTsvListener::ErrorLine(e.what()));
    }
    return lines;
  }
};

const char kOk[] = "MSG\t恭喜您！所有数据校验完成正确！";
const char kBad[] = "MSG\t发现错误！请改正后重新校验。";
// The final message when files could not be checked.
std::string BadWithFilesNotChecked(int files) {
  return std::string(kBad) + "\\r\\n有 " + std::to_string(files) + " 个文件未能校验，原因见列表中该文件的说明。";
}
std::string Msg(const WideString& text) { return "MSG\t" + EscapeField(WideToUtf8(text)); }

// The TSV events, keeping the groups as the run gave them.
struct Groups : TTsvListener {
  using TTsvListener::TTsvListener;
  std::vector<TRunGroup> groups;
  void AddGroup(const TRunGroup& g) override {
    groups.push_back(g);
    TTsvListener::AddGroup(g);
  }
};

}  // namespace

// Only failing rows are listed, with their sheet row number counted from 1 and the file name
// without its folder. Values are trimmed and the ID is put in upper case before they are tested,
// so row 7 repeats row 2 despite its tab and spaces. The first holder of a repeated value stays
// unlisted. By the usual check for resident IDs, the weighted sum of 12345619900101123 is 240, and
// 240 mod 11 = 9 calls for the check character 3, so the ID ending in 4 fails.
TEST(VerificationRun, RulesAndListing) {
  RunFixture f;
  f.options.HasTitle = true;
  f.books["/data/一.xls"] = TMemoryBook({
      {"姓名", "身份证", "手机"},
      {"张三", "123456199001011233", "13800000000"},   // passes
      {"李四", " 11010519491231002x ", "11000000000"},  // lower-case x passes; 110 fails
      {"王", "123456199001011234", "10000000000"},      // short name, bad check char
      {"赵六", "1234561990010112A3", "12000000000"},    // letter among the first 17 fails the row
      {"钱七", "123456199001011233", "13800000000"},    // duplicates of row 2
      {"孙八", "123456199001011233\t", "  13800000000"},
  });
  EXPECT_EQ(f.Check({"/data/一.xls"}),
            (Lines{"ROW\t一.xls\t3\t李四\t11010519491231002X\t11000000000\tmobile",
                   "ROW\t一.xls\t4\t王\t123456199001011234\t10000000000\tname,id",
                   "ROW\t一.xls\t5\t赵六\t1234561990010112A3\t12000000000\tid",
                   "ROW\t一.xls\t6\t钱七\t123456199001011233(重复)\t13800000000(重复)\tid,mobile",
                   "ROW\t一.xls\t7\t孙八\t123456199001011233(重复)\t13800000000(重复)\tid,mobile", kBad}));
  EXPECT_EQ(f.outcome, roErrorsFound);
}

// Numeric cells are checked as the text they convert to, with at most 15 significant digits. The
// ID therefore loses its last digits and fails, while the mobile number keeps all 11 and matches
// the numeric cell in the next row.
TEST(VerificationRun, NumbersReadAsTheirGeneralText) {
  RunFixture f;
  f.books["n.xls"] = TMemoryBook({
      {"钱七", 123456789012345678.0, 13800000000.0},  // the ID has 19 characters as text
      {"孙八", "123456199001011233", 13800000000.0},   // the mobile number repeats as text
  });
  EXPECT_EQ(f.Check({"n.xls"}), (Lines{"ROW\tn.xls\t1\t钱七\t1.23456789012346E17\t13800000000\tid",
                                       "ROW\tn.xls\t2\t孙八\t123456199001011233\t13800000000(重复)\tmobile", kBad}));
}

// Both IDs are compared in upper case, so x and X match. The record of seen values starts afresh
// with each file, which is why the same ID and mobile number in b.xls list nothing.
TEST(VerificationRun, DuplicatesAreCaseInsensitiveAndPerFile) {
  RunFixture f;
  f.books["a.xls"] = TMemoryBook({
      {"张三", "11010519491231002X", "13800000000"},
      {"李四", "11010519491231002x", "13800000001"},
  });
  f.books["b.xls"] = TMemoryBook({{"张三", "11010519491231002X", "13800000000"}});
  EXPECT_EQ(f.Check({"a.xls", "b.xls"}),
            (Lines{"ROW\ta.xls\t2\t李四\t11010519491231002X(重复)\t13800000001\tid", kBad}));
}

// Row 4 repeats the empty ID of row 3 but gets no duplicate mark; it fails for being empty. The ID
// of zeros ending in 1 is valid, because a weighted sum of 0 calls for the check character 1.
TEST(VerificationRun, EmptyValuesAreNoDuplicates) {
  RunFixture f;
  f.books["e.xls"] = TMemoryBook({
      {"张三", "123456199001011233", ""},
      {"李四", "000000000000000001", " "},  // optional mobile left empty twice: both pass
      {"", "", ""},                         // empty rows fail on name and ID only
      {"", "", ""},
  });
  EXPECT_EQ(f.Check({"e.xls"}), (Lines{"ROW\te.xls\t3\t\t\t\tname,id", "ROW\te.xls\t4\t\t\t\tname,id", kBad}));
}

// An empty sheet still counts as having one row. As a title it is skipped and leaves nothing to
// check; without a title it is checked as a blank row and fails. A run over no files ends in
// success.
TEST(VerificationRun, TitleRowAndEmptySheet) {
  RunFixture f;
  f.books["empty.xls"] = TMemoryBook();
  f.options.HasTitle = true;
  EXPECT_EQ(f.Check({"empty.xls"}), (Lines{kOk}));
  EXPECT_EQ(f.outcome, roAllCorrect);
  f.options.HasTitle = false;
  EXPECT_EQ(f.Check({"empty.xls"}), (Lines{"ROW\tempty.xls\t1\t\t\t\tname,id", kBad}));
  EXPECT_EQ(f.Check({}), (Lines{kOk}));
}

TEST(VerificationRun, RowLimit) {
  // The last row index against MaxRow, compared unsigned.
  struct Case {
    int32_t maxRow;
    uint32_t lastRow;
    bool admitted;
  } cases[] = {{100, 100, true}, {100, 101, false}, {-1, 65535, true},
               {0, 0, true},     {0, 1, false},     {INT32_MIN, 65535, true}};
  for (const Case& c : cases) {
    RunFixture f;
    f.options.HasTitle = true;
    f.options.MaxRow = c.maxRow;
    TMemoryBook book({{"标题"}, {"张三", "123456199001011233", "13800000000"}});
    book.SetLastRow(c.lastRow);
    f.books["/in/big.xls"] = book;
    f.books["/in/next.xls"] = TMemoryBook({{"标题"}, {"李", "123456199001011233", ""}});
    Lines got = f.Check({"/in/big.xls", "/in/next.xls"});
    auto limit = [&](const std::string& path) {
      const std::string line = Msg(RowLimitMessage(path, c.maxRow));
      // The fixed texts come first; the setting to change follows.
      EXPECT_EQ(line.rfind("MSG\t" + path + "\\r\\n此文件数据超过规定行数，请改正后再校验。\\r\\n规定行数为：" +
                               std::to_string(c.maxRow) + "\\r\\n",
                           0),
                0u);
      EXPECT_NE(line.find("MaxRow"), std::string::npos);
      return line;
    };
    // Rows past the stored cells read as empty text and fail, with no duplicate marks.
    const size_t bigRows = c.admitted && c.lastRow >= 2 ? c.lastRow - 1 : 0;
    Lines want;
    int refused = 0;
    if (!c.admitted) want.push_back(limit("/in/big.xls")), ++refused;
    // The run goes on with the next file.
    if (1u <= uint32_t(c.maxRow))
      want.push_back("ROW\tnext.xls\t2\t李\t123456199001011233\t\tname");
    else
      want.push_back(limit("/in/next.xls")), ++refused;
    // Every case lists a row or refuses a file, and a refused file was not
    // checked: the run never ends with "all correct" then.
    want.push_back(refused ? BadWithFilesNotChecked(refused) : kBad);
    ASSERT_EQ(got.size(), bigRows + want.size()) << c.maxRow << " " << c.lastRow;
    EXPECT_EQ(Lines(got.begin() + long(bigRows), got.end()), want) << c.maxRow << " " << c.lastRow;
    if (bigRows) EXPECT_EQ(got[bigRows - 1], "ROW\tbig.xls\t" + std::to_string(c.lastRow + 1) + "\t\t\t\tname,id");
  }
}

TEST(VerificationRun, RefusedFileIsNoSuccess) {
  RunFixture f;
  f.options.HasTitle = true;
  f.options.MaxRow = 1;
  TMemoryBook book({{"标题"}, {"张三", "123456199001011233", "13800000000"}});
  book.SetLastRow(2);
  f.books["big.xls"] = book;
  const Lines got = f.Check({"big.xls"});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], BadWithFilesNotChecked(1));
  EXPECT_EQ(f.outcome, roErrorsFound);
  EXPECT_EQ(f.run.Stats().FilesRefused, 1);
}

// A file that cannot be read gets its group and an ERROR line; the run goes on.
TEST(VerificationRun, ReadErrorGoesOnWithTheNextFile) {
  RunFixture f;
  f.books["a.xls"] = TMemoryBook({{"张", "123456199001011233", ""}});
  f.books["c.xls"] = TMemoryBook({{"张", "123456199001011233", ""}});
  EXPECT_EQ(f.Check({"a.xls", "missing.xls", "c.xls"}),
            (Lines{"ROW\ta.xls\t1\t张\t123456199001011233\t\tname",
                   "ERROR\tmissing.xls: Cannot open file \"missing.xls\". No such file or directory.",
                   "ROW\tc.xls\t1\t张\t123456199001011233\t\tname", BadWithFilesNotChecked(1)}));
  EXPECT_TRUE(f.run.IsFlagged(0, 0, rcName));
  EXPECT_TRUE(f.run.IsFlagged(2, 0, rcName));
  EXPECT_EQ(f.run.GroupPath(1), "missing.xls");
  EXPECT_EQ(f.run.Stats().FilesUnreadable, 1);
  EXPECT_EQ(f.run.Stats().FilesChecked, 2);
  // Only the missing file: never "all correct".
  EXPECT_EQ(f.Check({"missing.xls"}),
            (Lines{"ERROR\tmissing.xls: Cannot open file \"missing.xls\". No such file or directory.",
                   BadWithFilesNotChecked(1)}));
  EXPECT_EQ(f.outcome, roErrorsFound);
}

// Memory that runs out while a file is read or checked (no block, no stack
// for a thread) is said as such, with the file's name; the run goes on.
TEST(VerificationRun, OutOfMemoryNamesTheFile) {
  const std::function<void()> failures[] = {
      [] { throw std::bad_alloc(); },
      [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); },
  };
  for (const auto& fail : failures) {
    TVerificationRun run{[&](const std::string&) -> std::unique_ptr<TWorkbookAccess> {
      fail();
      return nullptr;
    }};
    Lines lines;
    TTsvListener listener([&](const std::string& l) { lines.push_back(l); });
    run.Run({"/data/人员.xlsx"}, TCheckOptions{}, listener);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "ERROR\tNot enough memory to read 人员.xlsx.");
    EXPECT_EQ(lines[1], BadWithFilesNotChecked(1));
    EXPECT_EQ(run.Stats().FilesUnreadable, 1);
  }
}

TEST(VerificationRun, FlagsNameListedRowAndListColumn) {
  RunFixture f;
  // Columns configured away from 0, 1, 2: flags still name the list column.
  f.options = {.UserNameCol = 4, .IdCardCol = 0, .MobileCol = 2, .MaxRow = -1, .HasTitle = false};
  f.books["a.xls"] = TMemoryBook({
      {"123456199001011234", "", "13800000000", "", "张三"},
      {"123456199001011233", "", "11100000000", "", "李四"},
  });
  f.books["b.xls"] = TMemoryBook({{"123456199001011233", "", "13800000000", "", "王"}});
  EXPECT_EQ(f.Check({"a.xls", "b.xls"}),
            (Lines{"ROW\ta.xls\t1\t张三\t123456199001011234\t13800000000\tid",
                   "ROW\ta.xls\t2\t李四\t123456199001011233\t11100000000\tmobile",
                   "ROW\tb.xls\t1\t王\t123456199001011233\t13800000000\tname", kBad}));
  // List column 0 is the row number, followed by name, ID and mobile number. The name is read from
  // sheet column 4 here, yet its flag sits in list column 1.
  const bool want[3][rcCount] = {{false, false, true, false}, {false, false, false, true},
                                 {false, true, false, false}};
  // Pairs of file index and row position within that file's group, both counted from 0; {1, 0} is
  // the row from b.xls.
  const int where[3][2] = {{0, 0}, {0, 1}, {1, 0}};
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < rcCount; ++c)
      EXPECT_EQ(f.run.IsFlagged(where[i][0], where[i][1], c), want[i][c]) << i << " " << c;

  // A second run resets the flags: the same texts in another place are not red.
  f.books["a.xls"] = TMemoryBook({{"123456199001011233", "", "13800000000", "", "张三"}});
  EXPECT_EQ(f.Check({"a.xls"}), (Lines{kOk}));
  for (int c = 0; c < rcCount; ++c) EXPECT_FALSE(f.run.IsFlagged(0, 0, c));
}

TEST(VerificationRun, ColumnCaptionsFollowTheTitleBox) {
  struct Captions : TRunListener {
    std::array<WideString, rcCount> got;
    void ResetList(const std::array<WideString, rcCount>& c) override { got = c; }
    void AddGroup(const TRunGroup&) override {}
    void AddRow(const TListedRow&) override {}
    void RowsDone(bool) override {}
    void ShowMessage(const WideString&) override {}
  } listener;
  TVerificationRun run([](const std::string&) -> std::unique_ptr<TWorkbookAccess> { return nullptr; });
  TCheckOptions options;
  options.HasTitle = true;
  run.Run({}, options, listener);
  EXPECT_EQ(listener.got, (std::array<WideString, rcCount>{u"行号", u"姓名", u"身份证号码", u"手机号码"}));
  options.HasTitle = false;
  run.Run({}, options, listener);
  EXPECT_EQ(listener.got, (std::array<WideString, rcCount>{u"行号", u"", u"", u""}));
}

// Both -1 and 16384, one past the last column index of an .xlsx sheet, read as empty text instead
// of raising an error. The row then fails on the ID alone, since the mobile number is optional.
TEST(VerificationRun, ColumnsOutsideTheStoreReadEmpty) {
  RunFixture f;
  f.options = {.UserNameCol = 0, .IdCardCol = -1, .MobileCol = 16384, .MaxRow = -1, .HasTitle = false};
  f.books["a.xls"] = TMemoryBook({{"张三", "123456199001011233", "13800000000"}});
  EXPECT_EQ(f.Check({"a.xls"}), (Lines{"ROW\ta.xls\t1\t张三\t\t\tid", kBad}));
}

// With a title row, the columns named by its titles are used for the file;
// titles that do not fit end the file with a message naming them.
TEST(VerificationRun, ColumnsFoundByTheirTitles) {
  RunFixture f;
  f.options.HasTitle = true;
  f.books["序号.xls"] = TMemoryBook({
      {"序号", "姓名", "性别", "身份证号码", "手机号码"},
      {"1", "张三", "男", "123456199001011233", "13800000000"},
      {"2", "王", "女", "123456199001011234", "13800000000"},
  });
  f.books["bad.xls"] = TMemoryBook({{"序号", "姓名", "身份证号码"}, {"1", "张三", "123456199001011233"}});
  f.books["plain.xls"] = TMemoryBook({{"甲", "乙", "丙"}, {"张", "123456199001011233", ""}});
  Lines lines;
  Groups listener([&](const std::string& l) { lines.push_back(l); });
  f.run.Run({"序号.xls", "bad.xls", "plain.xls"}, f.options, listener);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "ROW\t序号.xls\t3\t王\t123456199001011234\t13800000000(重复)\tname,id,mobile");
  EXPECT_EQ(lines[1].rfind("MSG\tbad.xls\\r\\n标题行的列与设置不符，此文件未校验。标题行中找到：“姓名”（B 列）、“身份证号码”（C 列）。", 0),
            0u)
      << lines[1];
  EXPECT_EQ(lines[2], "ROW\tplain.xls\t2\t张\t123456199001011233\t\tname");
  ASSERT_EQ(listener.groups.size(), 3u);
  EXPECT_EQ(WideToUtf8(listener.groups[0].Note), "按标题行找到的列：姓名 B 列，身份证号码 D 列，手机号码 E 列");
  EXPECT_EQ(listener.groups[1].Problem, fpTitles);
  EXPECT_TRUE(listener.groups[2].Note.empty());
  EXPECT_EQ(f.run.Stats().FilesBadTitles, 1);

  // The configured columns only.
  f.options.ColumnsFromTitles = false;
  EXPECT_EQ(f.Check({"bad.xls"}), (Lines{"ROW\tbad.xls\t2\t1\t张三\t123456199001011233\tname,id,mobile", kBad}));
}

// A banner above the titles: the titles of row 2 name the columns, the data
// start in row 3 and the heading says which row was the title row. A row 1
// that names no field but holds a record is examined: its failures are
// listed, never skipped unseen; a row 1 of unknown titles is skipped.
TEST(VerificationRun, TitleRowBelowABannerAndARecordInRowOne) {
  RunFixture f;
  f.options.HasTitle = true;
  f.books["banner.xlsx"] = TMemoryBook({
      {"某某区2024年人员信息登记表"},
      {"序号", "姓名", "性别", "身份证号码", "手机号码"},
      {"1", "张三", "男", "123456199001011233", "13800000000"},
      {"2", "王", "女", "123456199001011234", "13900000000"},
  });
  f.books["record.xlsx"] = TMemoryBook({
      {"张三", "110105194912310021", "1380000000"},
      {"李四", "123456199001011233", "13800000000"},
  });
  f.books["titles.xlsx"] = TMemoryBook({{"名称", "证件", "电话"}, {"李四", "123456199001011233", "13800000000"}});
  Lines lines;
  Groups listener([&](const std::string& l) { lines.push_back(l); });
  f.run.Run({"banner.xlsx", "record.xlsx", "titles.xlsx"}, f.options, listener);
  EXPECT_EQ(lines, (Lines{"ROW\tbanner.xlsx\t4\t王\t123456199001011234\t13900000000\tname,id",
                          "ROW\trecord.xlsx\t1\t张三\t110105194912310021\t1380000000\tid,mobile", kBad}));
  ASSERT_EQ(listener.groups.size(), 2u);
  EXPECT_EQ(WideToUtf8(listener.groups[0].Note),
            "按标题行找到的列：姓名 B 列，身份证号码 D 列，手机号码 E 列；标题行是第2行，从第3行开始校验");
  EXPECT_EQ(WideToUtf8(listener.groups[1].Note),
            "第1行没有姓名、身份证号码、手机号码的标题，像是一条记录，已作为数据行校验");
  EXPECT_EQ(f.run.Stats().RowsExamined, 2 + 2 + 1);
}
