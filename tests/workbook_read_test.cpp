#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "workbook/model_settings.h"
#include "workbook/unicode.h"
#include "workbook/workbook.h"

namespace {

std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(WorkbookRead, ChoosesTheReaderByContentThenExtension) {
  const std::string cfb("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 rest", 13);
  const std::string zip("PK\x03\x04 rest", 9);
  const std::string empty_zip("PK\x05\x06", 4);
  const std::string biff("\x09\x08\x10\x00", 4);
  const std::string text = "name,id\n";
  struct TCase {
    const std::string* data;
    const char16_t* name;
    TWorkbookReaderKind want;
  };
  const TCase cases[] = {
      {&cfb, u"book.xlsx", wrkExcel97},
      {&cfb, u"book.xls", wrkExcel97},
      {&zip, u"book.xls", wrkExcel2007},
      {&zip, u"book", wrkExcel2007},
      {&empty_zip, u"a.xls", wrkExcel2007},
      {&text, u"BOOK.XLSX", wrkExcel2007},
      {&text, u"Book.Xlsm", wrkExcel2007},
      {&text, u"data.ZIP", wrkExcel2007},
      {&text, u"book.xltx", wrkExcel97},
      {&text, u"book", wrkExcel97},
      {&text, u"dir.xlsx/book", wrkExcel97},
      {&text, u"C:\\dir.xlsx\\book", wrkExcel97},
      {&biff, u"old.xlw", wrkExcel97},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ChooseReader(Bytes(*c.data), c.name), c.want) << WideToUtf8(c.name);
}

TEST(WorkbookRead, MissingFileRaisesTheOpenError) {
  RAZEDuveVavedAR4 book;
  book.SetFilename(std::string("/nonexistent/dir/book.xls"));
  try {
    book.Read();
    FAIL();
  } catch (const EXLSError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"/nonexistent/dir/book.xls\". ", 0), 0u) << e.what();
  }
  ASSERT_EQ(book.Sheets().Count(), 1);
  EXPECT_TRUE(book.GetSheet(0)->IsEmpty());
}

TEST(WorkbookRead, VersionSetsTheLargestIndexes) {
  RAZEDuveVavedAR4 book;
  EXPECT_EQ(book.Version(), xvExcel97);
  EXPECT_EQ(book.MaxRowCount(), 65535u);
  EXPECT_EQ(book.MaxBuffsize(), 8224);
  book.SetVersion(xvExcel2007);
  EXPECT_EQ(book.MaxRowCount(), 1048575u);
  EXPECT_EQ(GetMaxColIndex(), 16383u);
  book.SetVersion(xvExcel50);
  EXPECT_EQ(book.MaxBuffsize(), 2080);
  EXPECT_EQ(GetMaxColIndex(), 255u);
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
