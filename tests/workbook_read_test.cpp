/*
 * Checks which reader the leading bytes of some data select, how Read fails on input that is no
 * workbook or does not exist, and what limits and default tables a new workbook has. Each test
 * builds its own workbook object, but the column limit is read through a free function, so the
 * version set by one test can outlive it. Files are made under a temporary directory that the test
 * itself removes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "workbook/model_settings.h"
#include "workbook/unicode.h"
#include "workbook/workbook.h"

namespace {

namespace fs = std::filesystem;

std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(WorkbookRead, ChoosesTheReaderByContent) {
  // The lengths are given because several signatures contain zero bytes: without the 4, the string
  // for 09 08 10 00 would stop after three bytes.
  const std::string cfb("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 rest", 13);
  const std::string zip("PK\x03\x04 rest", 9);
  const std::string empty_zip("PK\x05\x06", 4);
  const std::string biff8("\x09\x08\x10\x00", 4);
  const std::string biff2("\x09\x00\x04\x00", 4);
  const std::string text = "name,id\n";
  const std::string jpeg("\xFF\xD8\xFF\xE0", 4);
  const std::string zeros(8, '\0');
  struct TCase {
    const std::string* data;
    TWorkbookReaderKind want;
  };
  const TCase cases[] = {
      {&cfb, wrkExcel97}, {&zip, wrkExcel2007}, {&empty_zip, wrkExcel2007}, {&biff8, wrkExcel97},
      {&biff2, wrkExcel97}, {&text, wrkNone},     {&jpeg, wrkNone},            {&zeros, wrkNone},
  };
  for (const TCase& c : cases) EXPECT_EQ(ChooseReader(Bytes(*c.data)), c.want) << *c.data;
  EXPECT_EQ(ChooseReader({}), wrkNone);
}

// Whatever its extension, a file that is no workbook is refused, and
// something that is no regular file is refused before it is opened: a FIFO
// would block the open, 10 GB of zeros would be read whole.
TEST(WorkbookRead, RefusesWhatIsNoWorkbook) {
  // The process id keeps test runs that overlap from sharing a directory, and remove_all clears
  // what an aborted run with the same id left behind.
  const fs::path dir = fs::temp_directory_path() / ("pc_noworkbook_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto write = [&](const std::string& name, const std::string& data) {
    std::ofstream(dir / name, std::ios::binary) << data;
    return (dir / name).string();
  };
  std::vector<std::string> paths;
  for (const char* ext : {".xlsx", ".xls", ".xlsm", ""}) {
    paths.push_back(write(std::string("empty") + ext, ""));
    paths.push_back(write(std::string("text") + ext, "name,id,mobile\n张三,1,2\n"));
    paths.push_back(write(std::string("photo") + ext, std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11)));
  }
  // These 22 bytes are the end record of a zip archive with no entries. PK 05 06 selects
  // wrkExcel2007 in the test above, so the content has to be refused after the reader is chosen.
  paths.push_back(write("empty_archive.xlsx", std::string("PK\x05\x06", 4) + std::string(18, '\0')));
  const std::string zeros = (dir / "zeros.xlsx").string();
  {
    // The file must exist before resize_file can extend it. The cast makes the shift 64 bits wide,
    // as 10 << 30 is 10737418240 and does not fit an int.
    std::ofstream(zeros).close();
    fs::resize_file(zeros, uint64_t(10) << 30);  // sparse: no disk used
  }
  paths.push_back(zeros);
  fs::create_directories(dir / "folder.xlsx");
  paths.push_back((dir / "folder.xlsx").string());
  const std::string fifo = (dir / "pipe.xlsx").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  paths.push_back(fifo);
  paths.push_back("/dev/zero");
  for (const std::string& p : paths) {
    RAZEDuveVavedAR4 book;
    book.SetFilename(p);
    try {
      book.Read();
      ADD_FAILURE() << p;
    } catch (const EXLSError& e) {
      EXPECT_STREQ(e.what(), "The file is not an Excel workbook") << p;
    }
    // A failed read still leaves the workbook with one sheet.
    EXPECT_EQ(book.Sheets().Count(), 1);
  }
  fs::remove_all(dir);
}

TEST(WorkbookRead, MissingFileRaisesTheOpenError) {
  RAZEDuveVavedAR4 book;
  book.SetFilename(std::string("/nonexistent/dir/book.xls"));
  try {
    book.Read();
    FAIL();
  } catch (const EXLSError& e) {
    // Searching backwards from position 0 can match only at the start, so this compares the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"/nonexistent/dir/book.xls\". ", 0), 0u) << e.what();
  }
  ASSERT_EQ(book.Sheets().Count(), 1);
  EXPECT_TRUE(book.GetSheet(0)->IsEmpty());
}

TEST(WorkbookRead, VersionSetsTheLargestIndexes) {
  RAZEDuveVavedAR4 book;
  EXPECT_EQ(book.Version(), xvExcel97);
  // The limits are the largest zero-based indexes: 65535 stands for 65536 rows.
  EXPECT_EQ(book.MaxRowCount(), 65535u);
  EXPECT_EQ(book.MaxBuffsize(), 8224);
  book.SetVersion(xvExcel2007);
  EXPECT_EQ(book.MaxRowCount(), 1048575u);
  EXPECT_EQ(GetMaxColIndex(), 16383u);
  book.SetVersion(xvExcel50);
  EXPECT_EQ(book.MaxBuffsize(), 2080);
  EXPECT_EQ(GetMaxColIndex(), 255u);
  // GetMaxColIndex takes no workbook and follows the last SetVersion, so the version is put back
  // for the tests that run after this one.
  book.SetVersion(xvExcel97);
}

TEST(WorkbookRead, DefaultTables) {
  RAZEDuveVavedAR4 book;
  EXPECT_EQ(book.Fonts().Count(), 5);
  ASSERT_EQ(book.Formats().Count(), 22);
  EXPECT_EQ(book.Formats()[15]->FXF.Data1, 0x0001);
  EXPECT_EQ(book.DefaultFormat(), book.Formats()[15]);
  EXPECT_THROW(book.Formats().SetDefault(), EXLSError);
  book.Formats().Clear();
  book.Formats().SetDefaultXc2007();
  EXPECT_EQ(book.Formats().Count(), 21);
  EXPECT_EQ(book.Formats().FDeleteIndex, 21);
  EXPECT_EQ(book.Formats()[16]->FXF.NumFmtIndex, 42);
  EXPECT_EQ(book.Formats().FNumberFormats.GetItems(42)->FUsageCount, 1);
  EXPECT_EQ(WideToUtf8(book.Formats().FNumberFormats.GetItems(21)->FValue), "h:mm:SS");
  EXPECT_EQ(WideToUtf8(book.Formats().FNumberFormats.GetItems(13)->FValue), "# ?\?/??");
  EXPECT_EQ(book.Formats().FNumberFormats.GetItems(30)->FValue, u"");
  EXPECT_THROW(book.Formats().FNumberFormats.GetItems(59), EXLSError);
}

}  // namespace
