#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/early_check.h"
#include "app/tsv_listener.h"
#include "app/verification_run.h"
#include "tests/id_numbers.h"
#include "tests/zip_builder.h"
#include "workbook/unicode.h"
#include "workbook/workbook.h"
#include "xlsx/xlsx_read_2007.h"

namespace fs = std::filesystem;

namespace {

struct TRowSpec {
  int row;  // 0-based
  std::string name, id, mobile;
  bool mobileNumber = false;  // the mobile as a number cell
};

// Rows of personnel data: every 97th ID has a wrong check character, every
// 89th repeats an earlier one, every 13th name is one character.
std::vector<TRowSpec> People(int count, int firstRow = 1) {
  std::vector<TRowSpec> rows;
  for (int i = 0; i < count; ++i) {
    TRowSpec r;
    r.row = firstRow + i;
    r.name = i % 13 == 5 ? "王" : "张三" + std::to_string(i % 7);
    r.id = Id(uint64_t(i) * 7919 + 1);
    if (i % 97 == 50) r.id.back() = r.id.back() == '1' ? '2' : '1';
    if (i % 89 == 60) r.id = Id(uint64_t(i - 30) * 7919 + 1);
    r.mobile = std::to_string(13800000000ull + uint64_t(i % 5000));
    r.mobileNumber = i % 2 == 0;
    rows.push_back(r);
  }
  return rows;
}

// A worksheet of those rows: names and IDs as shared strings (shared) or
// inline strings, mobiles as numbers or strings.
std::string SheetXml(const std::vector<TRowSpec>& rows, bool shared, std::vector<std::string>& sst,
                     const std::string& tail = "") {
  std::string x = "<worksheet><sheetData>";
  auto text = [&](const std::string& ref, const std::string& t) {
    if (!shared) return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + t + "</t></is></c>";
    sst.push_back(t);
    return "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(sst.size() - 1) + "</v></c>";
  };
  for (const TRowSpec& r : rows) {
    std::string n = std::to_string(r.row + 1);
    x += "<row r=\"" + n + "\">" + text("A" + n, r.name) + text("B" + n, r.id);
    x += r.mobileNumber ? "<c r=\"C" + n + "\"><v>" + r.mobile + "</v></c>" : text("C" + n, r.mobile);
    x += "</row>";
  }
  return x + tail + "</sheetData></worksheet>";
}

std::vector<uint8_t> Package(const std::string& sheet, const std::vector<std::string>& sst) {
  TTestZip zip;
  zip.Add("xl/worksheets/sheet1.xml", sheet);
  if (!sst.empty()) {
    std::string s = "<sst uniqueCount=\"" + std::to_string(sst.size()) + "\">";
    for (const std::string& t : sst) s += "<si><t>" + t + "</t></si>";
    zip.Add("xl/sharedStrings.xml", s + "</sst>");
  }
  return zip.Build();
}

// Reads each row as it is sealed, on the reader's thread, as a second
// thread would; after the load every row read so must read the same.
class TRecordingFeed : public TRowFeed {
 public:
  void Begin(const TSheet& sheet, uint32_t) override { sheet_ = &sheet; }
  void Sealed(uint32_t below) override {
    EXPECT_GT(below, read_.size());
    std::lock_guard<TGrowLock> lock(GrowLock);
    while (read_.size() < below) {
      std::string line;
      for (int c = 0; c < 3; ++c) {
        WideString t;
        sheet_->AppendAsStringShared(c, int64_t(read_.size()), t);
        line += WideToUtf8(t) + "\t";
      }
      read_.push_back(line);
    }
  }
  void Broken() override { broken_ = true; }
  void End() override { ++ends_; }

  const TSheet* sheet_ = nullptr;
  std::vector<std::string> read_;
  bool broken_ = false;
  int ends_ = 0;
};

std::string RowText(const TSheet& s, uint32_t row) {
  std::string line;
  for (int c = 0; c < 3; ++c) line += WideToUtf8(s.GetAsString(c, row)) + "\t";
  return line;
}

}  // namespace

TEST(RowFeed, SealedRowsReadAsAfterTheLoad) {
  const auto people = People(3000);
  struct Case {
    const char* what;
    bool shared;
    uint32_t sstLimit;  // shared-strings parts above this are read on a thread
    std::string tail;   // more rows after the people
    bool broken;
  } cases[] = {
      {"shared strings", true, 1u << 30, "", false},
      {"shared strings on a thread", true, 0, "", false},
      {"inline strings", false, 1u << 30, "", false},
      {"a row element goes back", false, 1u << 30,
       "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>改</t></is></c></row>", true},
      {"a cell goes back inside a later row", false, 1u << 30,
       "<row r=\"4000\"><c r=\"D7\" t=\"inlineStr\"><is><t>改</t></is></c></row>", true},
  };
  const uint32_t oldLimit = TXLSRead2007XML::ConcurrentSSTLimit;
  for (const Case& c : cases) {
    std::vector<std::string> sst;
    const auto bytes = Package(SheetXml(people, c.shared, sst, c.tail), sst);
    TXLSRead2007XML::ConcurrentSSTLimit = c.sstLimit;
    TRecordingFeed feed;
    RAZEDuveVavedAR4 book;
    book.RowFeed = &feed;
    ASSERT_NO_THROW(book.LoadFromStreamXML(bytes)) << c.what;
    EXPECT_EQ(feed.broken_, c.broken) << c.what;
    EXPECT_EQ(feed.ends_, c.broken ? 0 : 1) << c.what;
    if (c.broken) continue;
    ASSERT_EQ(feed.read_.size(), people.size() + 1) << c.what;
    for (uint32_t r = 0; r < feed.read_.size(); ++r)
      ASSERT_EQ(feed.read_[r], RowText(*book.Sheet(0), r)) << c.what << " row " << r;
  }
  TXLSRead2007XML::ConcurrentSSTLimit = oldLimit;
}

// A workbook cut short or written into by another program while it is read
// (a save over it, a share losing it) ends the read with an error naming the
// change, never with a crash on the bytes it lost, nor with what was read
// before.
TEST(RowFeed, FileCutShortWhileReadIsAnError) {
  class TCuttingFeed : public TRowFeed {
   public:
    explicit TCuttingFeed(std::string path) : path_(std::move(path)) {}
    void Begin(const TSheet&, uint32_t) override {}
    void Sealed(uint32_t) override {
      if (cut_) return;
      cut_ = true;
#ifndef _WIN32
      fs::resize_file(path_, 4096);
#else
      // Windows refuses to cut a mapped file short; another program may
      // write into it, though.
      std::fstream f(path_, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(4096);
      f << std::string(65536, 'x');
#endif
    }
    void Broken() override {}
    void End() override {}
    std::string path_;
    bool cut_ = false;
  };
  std::vector<std::string> sst;
  TTestZip zip;
  zip.Add("xl/worksheets/sheet1.xml", SheetXml(People(40000), false, sst), 0);
  const auto bytes = zip.Build();
  const std::string path = (fs::temp_directory_path() / ("pc_cut_" + std::to_string(::getpid()) + ".xlsx")).string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  TCuttingFeed feed(path);
  RAZEDuveVavedAR4 book;
  book.SetFilename(path);
  book.RowFeed = &feed;
  try {
    book.Read();
    ADD_FAILURE() << "the read did not fail";
  } catch (const EXLSError& e) {
    EXPECT_STREQ(e.what(), "The file changed while it was read.");
  }
  EXPECT_TRUE(feed.cut_);
  fs::remove(path);
}

namespace {

using Lines = std::vector<std::string>;

class EarlyCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (fs::temp_directory_path() / ("pc_early_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string();
    fs::remove_all(dir_);
    ASSERT_TRUE(fs::create_directories(dir_));
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }

  // The run's TSV events and final line, read first and checked after, or
  // with the rows examined during the read.
  Lines Run(const std::vector<std::string>& files, const TCheckOptions& options, bool early) {
    Lines lines;
    TTsvListener listener([&](const std::string& l) { lines.push_back(l); });
    auto run = early ? TVerificationRun(TFeedingOpener([](const std::string& path, TRowFeed* feed) {
                         return OpenWorkbookFile(path, {}, feed);
                       }))
                     : TVerificationRun([](const std::string& path) { return OpenWorkbookFile(path); });
    try {
      run.Run(files, options, listener);
    } catch (const EXLSError& e) {
      lines.push_back(TTsvListener::ErrorLine(e.what()));
    }
    // The rows where listed duplicates first appeared (the window's tooltips).
    const int listed = int(lines.size());
    for (int g = 0; g < int(files.size()); ++g)
      for (int r = 0; r < listed; ++r)
        for (int c : {rcIdCard, rcMobile})
          if (int32_t first = run.FirstOccurrence(g, r, c))
            lines.push_back("FIRST " + std::to_string(g) + " " + std::to_string(r) + " " + std::to_string(c) + " " +
                            std::to_string(first));
    return lines;
  }

  std::string dir_;
};

}  // namespace

// Whatever the second thread got to, the run lists the same rows in the same
// order, stops at the same error and refuses the same files.
TEST_F(EarlyCheck, ListsWhatReadingFirstLists) {
  auto people = People(3000);
  auto badId = people;
  badId[1500].id = "11010519491231A02X";  // a letter among the first 17: the row fails
  std::vector<std::string> sst;
  const std::string shared = Write("shared.xlsx", Package(SheetXml(people, true, sst), sst));
  sst.clear();
  // Row 30's ID comes after the last row.
  std::string back = SheetXml(people, false, sst,
                              "<row r=\"9000\"><c r=\"B30\" t=\"inlineStr\"><is><t>" + people[0].id +
                                  "</t></is></c></row>");
  const size_t b30 = back.find("<c r=\"B30\"");
  back.erase(b30, back.find("</c>", b30) + 4 - b30);
  const std::string goesBack = Write("back.xlsx", Package(back, sst));
  const std::string error = Write("error.xlsx", Package(SheetXml(badId, false, sst), sst));
  // An empty row element far below the last cell is final early but lies
  // outside the sheet's rows.
  const std::string trailing =
      Write("trailing.xlsx", Package(SheetXml(people, false, sst, "<row r=\"9000\"/>"), sst));
  const std::string small = Write("small.xlsx", Package(SheetXml(People(1500), false, sst), sst));
  struct Case {
    const char* what;
    std::vector<std::string> files;
    int32_t maxRow;
    bool title;
  } cases[] = {
      {"shared strings", {shared}, -1, true},
      {"no title row", {shared}, -1, false},
      {"a row changes later", {goesBack}, -1, true},
      {"a malformed ID", {shared, error, trailing}, -1, true},
      {"outside the sheet", {trailing}, -1, true},
      {"row limit", {trailing, small}, 2000, true},
  };
  for (const Case& c : cases) {
    TCheckOptions o{.UserNameCol = 0, .IdCardCol = 1, .MobileCol = 2, .MaxRow = c.maxRow, .HasTitle = c.title};
    const Lines first = Run(c.files, o, false);
    ASSERT_GT(first.size(), 50u) << c.what;
    if (c.maxRow < 0 && c.files.size() == 1)
      EXPECT_NE(std::find_if(first.begin(), first.end(), [](const std::string& l) { return l.rfind("FIRST", 0) == 0; }),
                first.end())
          << c.what;
    EXPECT_EQ(Run(c.files, o, true), first) << c.what;
  }
}

// The second thread examines only rows below the mark the reader gave. Rows
// past it are not filled yet: examined, they would be listed as failing.
TEST(EarlyCheckThread, StopsAtTheSealedMark) {
  constexpr uint32_t kSealed = 1500;  // not a multiple of the thread's steps
  auto book = std::make_unique<RAZEDuveVavedAR4>();
  TSheet& s = *book->GetSheet(0);
  for (uint32_t r = 0; r < kSealed; ++r) {
    s.IntWriteSSTString(0, r, 15, u"张三");
    s.IntWriteSSTString(1, r, 15, Utf8ToWide(Id(uint64_t(r) * 7919 + 1)));
    s.IntWriteNumber(2, r, 15, double(13800000000ull + r));
  }
  // The thread runs until the check ends; it is given longer until it has
  // reached the mark.
  for (int wait = 1; wait <= 4096; wait *= 4) {
    TEarlyCheck check(TCheckColumns{0, 1, 2}, 0);
    check.Begin(s, 4000);
    check.Sealed(kSealed);
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    check.End();
    EXPECT_TRUE(check.Outcomes().empty()) << check.Outcomes().size() << " rows listed, the first "
                                          << check.Outcomes()[0].Row;
    std::unique_ptr<TRowExaminer> examiner = check.TakeExaminer();
    ASSERT_TRUE(examiner);
    EXPECT_LE(examiner->Next(), int64_t{kSealed});
    if (examiner->Next() >= int64_t{kSealed} || HasFailure()) break;
  }
}

// Columns found by the title row: the second thread examines the rows with
// the columns the titles name, or not at all when they do not fit; the run
// lists what reading first lists.
TEST_F(EarlyCheck, TitleRowColumnsAsReadingFirst) {
  std::vector<std::string> sst;
  auto titled = [&](const std::string& a, const std::string& b, const std::string& c) {
    auto rows = People(3000);
    rows.insert(rows.begin(), TRowSpec{0, a, b, c});
    sst.clear();
    return Package(SheetXml(rows, true, sst), sst);
  };
  const std::string moved = Write("moved.xlsx", titled("手机号码", "姓 名", "身份证号"));
  const std::string same = Write("same.xlsx", titled("姓名", "身份证号码", "手机"));
  const std::string bad = Write("bad.xlsx", titled("序号", "姓名", ""));
  // A banner above the titles: the titles of row 1 decide, the data start in row 2.
  auto bannered = People(3000, 2);
  bannered.insert(bannered.begin(), TRowSpec{1, "手机号码", "姓 名", "身份证号"});
  bannered.insert(bannered.begin(), TRowSpec{0, "某某区2024年人员信息登记表", "", ""});
  sst.clear();
  const std::string banner = Write("banner.xlsx", Package(SheetXml(bannered, true, sst), sst));
  // No title row: row 0 holds a record and is examined.
  sst.clear();
  const std::string record = Write("record.xlsx", Package(SheetXml(People(3000, 0), true, sst), sst));
  TCheckOptions o{.UserNameCol = 0, .IdCardCol = 1, .MobileCol = 2, .MaxRow = -1, .HasTitle = true};
  for (const std::string& f : {moved, same, bad, banner, record}) {
    const Lines first = Run({f}, o, false);
    EXPECT_EQ(Run({f}, o, true), first) << f;
  }
  const Lines got = Run({moved, same, bad}, o, true);
  // moved: the names read from B, which holds the IDs, all fail.
  EXPECT_EQ(got[0].rfind("ROW\tmoved.xlsx\t2\t" + People(1)[0].id + "\t", 0), 0u) << got[0];
  EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const std::string& l) { return l.rfind("ROW\tmoved", 0) == 0; }),
            3000);
  EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const std::string& l) { return l.rfind("ROW\tbad", 0) == 0; }), 0);
  // banner: the same rows as moved, one row further down.
  const Lines bannerRows = Run({banner}, o, true);
  EXPECT_EQ(bannerRows[0].rfind("ROW\tbanner.xlsx\t3\t" + People(1)[0].id + "\t", 0), 0u) << bannerRows[0];
  EXPECT_EQ(std::count_if(bannerRows.begin(), bannerRows.end(), [](const std::string& l) { return l.rfind("ROW\t", 0) == 0; }),
            3000);
  // record: row 1 is listed as every other row would be.
  const Lines withTitle = Run({record}, o, true);
  o.HasTitle = false;
  EXPECT_EQ(withTitle, Run({record}, o, true));
  EXPECT_NE(std::find_if(got.begin(), got.end(),
                         [](const std::string& l) { return l.rfind("MSG\t" , 0) == 0 && l.find("标题行的列与设置不符") != std::string::npos; }),
            got.end());
}
