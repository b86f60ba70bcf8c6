/*
 * Builds BIFF record streams in memory, mostly wrapped as compound files, and checks what the .xls
 * reader makes of them: cells, sheets, skipped blocks, the string table, encryption and error
 * texts. Builders give bytes, LoadFromStream fills a book, and small helpers turn cells or errors
 * into strings to compare; files written by other programs are checked against lists of expected
 * cells. Several tests set TSSTFillJob::MinStrings, which is shared by the whole process, so they
 * save it first and put it back at the end.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "biff/record_ids.h"
#include "biff/rk_value.h"
#include "biff/sst_fill.h"
#include "biff/xls_reader.h"
#include "tests/biff_builder.h"
#include "tests/cfb_builder.h"
#include "workbook/mapped_file.h"
#include "workbook/unicode.h"
#include "workbook/workbook.h"

namespace {

// The 16-byte BOF body; type is 0005h for the globals, 0010h for a worksheet, 0020h for a chart
// and 0040h for a macro sheet. With its 4-byte header the record takes 20 bytes, which the offsets
// expected in WrappedErrors build on.
TBody BOF8(uint16_t type) { return TBody().u16(0x0600).u16(type).u16(0x18AF).u16(1997).u32(0x80C9).u32(0x0106); }

// The name is written in 16-bit characters after a length byte, so it can have at most 255. Type 0
// is a worksheet, 1 a macro sheet, 2 a chart. The stream position stays 0, so sheets are found by
// order.
TBody Boundsheet(const std::u16string& name, uint8_t visibility = 0, uint8_t type = 0) {
  return TBody().u32(0).u8(visibility).u8(type).u8(uint8_t(name.size())).u8(1).wide(name);
}

// The 6 bytes that the BIFF8 cell records for one cell begin with; the value is chained on behind
// them.
TBody Cell(uint16_t row, uint16_t col, uint16_t xf = 15) { return TBody().u16(row).u16(col).u16(xf); }

// Wraps a BIFF8 record stream as the Workbook stream of a compound file.
std::vector<uint8_t> AsXLS(const TRecords& r) {
  return BuildCompoundFile({{u"Workbook", r.bytes}}).Bytes;
}

// Globals with the given sheet names, one SST, then the substreams.
TRecords Globals(std::initializer_list<std::u16string> sheets, const TRecords& sst = TRecords()) {
  // The SST bytes are complete records and are copied in as they are, before the EOF, so the table
  // is known before the first substream begins.
  TRecords r;
  r.add(rid::BOF, BOF8(0x0005));
  for (const auto& s : sheets) r.add(rid::BOUNDSHEET, Boundsheet(s));
  r.bytes.insert(r.bytes.end(), sst.bytes.begin(), sst.bytes.end());
  r.add(rid::EOF_, TBody());
  return r;
}

// An empty return means the read succeeded, and an empty password leaves the book's own default
// untouched.
std::string ReadError(const std::vector<uint8_t>& file, const std::u16string& password = u"") {
  try {
    RAZEDuveVavedAR4 book;
    if (!password.empty()) book.Password = password;
    book.LoadFromStream(file);
  } catch (const EXLSError& e) {
    return e.what();
  }
  return "";
}

std::string Text(const TSheet& s, int col, int row) { return WideToUtf8(s.GetAsString(col, row)); }

}  // namespace

TEST(RKValue, Cases) {
  // Bit 0 of an RK value means divide by 100, bit 1 that the upper 30 bits are a signed integer
  // and not the top of a double. 0C8Bh has both set: 0C8Bh >> 2 is 802, and 802 / 100 is 8.02.
  // 0C8Ah has only bit 1 and stays 802.
  struct Case {
    uint32_t rk;
    double value;
  } cases[] = {
      {0x3FF00000, 1.0},  {0x3FF00001, 0.01},      {0x00000C8A, 802},  {0x00000C8B, 8.02},
      {0xFFFFFFFE, -1},   {0xFFFFFFFF, -0.01},     {0x7FFFFFFE, 536870911}, {0x80000002, -536870912},
      {0xC0000000, -2.0}, {0x405EDD2C, 123.455810546875},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(DecodeRK(c.rk), c.value) << std::hex << c.rk;
}

namespace {
void ExpectCellRecordsOfBIFF8() {
  TRecords r = Globals({u"Cells"}, TRecords().add(rid::SST, TBody().u32(2).u32(1).u16(3).u8(0).bytes("sst")));
  r.add(rid::BOF, BOF8(0x0010));
  // Row 7 is written before the lower rows, so cells have to be stored correctly when they arrive
  // out of order. It is also a string cell met at once, while a second thread may still be adding
  // strings.
  r.add(rid::LABELSST, Cell(7, 0).u32(0));
  r.add(rid::NUMBER, Cell(0, 0).f64(2.5));
  r.add(rid::RK, Cell(0, 1).u32(0x00000C8B));
  r.add(rid::BOOLERR, Cell(1, 0).u8(1).u8(0));
  // The last byte tells an error (1) from a boolean (0). Code 7 is #DIV/0!; the next record's code
  // 5 is no Excel error code and has to read as errError.
  r.add(rid::BOOLERR, Cell(1, 1).u8(7).u8(1));
  r.add(rid::BOOLERR, Cell(1, 2).u8(5).u8(1));
  r.add(rid::LABEL, Cell(2, 0).u16(3).u8(0).bytes("AB\xE9"));
  r.add(rid::LABEL, Cell(2, 1).u16(2).u8(1).wide(u"张三"));
  r.add(rid::LABELSST, Cell(2, 2).u32(0));
  // Behind the text stands one formatting run, a character position and a font; it must not end up
  // in the text.
  r.add(rid::RSTRING, Cell(2, 3).u16(4).u8(0).bytes("rich").u16(1).u16(0).u16(5));
  // MULRK: Length 18 and 20 both give two cells.
  r.add(rid::MULRK, TBody().u16(3).u16(0).u16(15).u32(0x3FF00000).u16(15).u32(0x0000000A).u16(1));
  // Two pairs of XF and RK take 12 of the bytes and row, first and last column 6, which makes 18.
  // Two spare bytes make 20, too few for a third cell.
  r.add(rid::MULRK, TBody().u16(4).u16(5).u16(15).u32(0x3FF00000).u16(15).u32(0x0000000A).u16(6).u16(0));
  r.add(rid::MULBLANK, TBody().u16(5).u16(1).u16(15).u16(15).u16(15).u16(3));
  // A BLANK and then a NUMBER for the same cell: the later record wins.
  r.add(rid::BLANK, Cell(6, 0));
  r.add(rid::NUMBER, Cell(6, 0).f64(7));
  r.add(rid::EOF_, TBody());

  RAZEDuveVavedAR4 book;
  book.LoadFromStream(AsXLS(r));
  ASSERT_EQ(book.Sheets().Count(), 1);
  const TSheet& s = *book.Sheets()[0];
  EXPECT_EQ(WideToUtf8(s.Name()), "Cells");
  EXPECT_EQ(s.GetAsFloat(0, 0), 2.5);
  EXPECT_EQ(s.GetAsFloat(1, 0), 8.02);
  EXPECT_EQ(s.GetCellType(0, 1), ctBoolean);
  EXPECT_TRUE(s.GetAsBoolean(0, 1));
  EXPECT_EQ(s.GetAsError(1, 1), errDiv0);
  EXPECT_EQ(s.GetAsError(2, 1), errError);
  EXPECT_EQ(Text(s, 0, 2), "AB\xC3\xA9");
  EXPECT_EQ(Text(s, 1, 2), "张三");
  EXPECT_EQ(Text(s, 2, 2), "sst");
  EXPECT_EQ(Text(s, 3, 2), "rich");
  EXPECT_EQ(s.GetCellType(4, 2), ctNone);
  EXPECT_EQ(s.GetAsFloat(0, 3), 1.0);
  EXPECT_EQ(s.GetAsFloat(1, 3), 2.0);
  EXPECT_EQ(s.GetCellType(2, 3), ctNone);
  EXPECT_EQ(s.GetAsFloat(5, 4), 1.0);
  EXPECT_EQ(s.GetAsFloat(6, 4), 2.0);
  EXPECT_EQ(s.GetCellType(7, 4), ctNone);
  for (int c = 1; c <= 3; ++c) EXPECT_EQ(s.GetCellType(c, 5), ctBlank);
  EXPECT_EQ(s.GetCellType(4, 5), ctNone);
  EXPECT_EQ(s.GetCellType(0, 6), ctFloat);
  EXPECT_EQ(Text(s, 0, 7), "sst");
  // Two LABELSST cells use string 0, in rows 2 and 7, and each holds one reference to it.
  EXPECT_EQ(book.SST().RefCount(s.GetCell(0, 7)->V.Ref), 2);
}
}  // namespace

TEST(XLSRead, CellRecordsOfBIFF8) {
  // The SST record's strings added at once, and on a second thread while
  // the cells are read (the LABEL record then waits for them).
  const size_t oldMin = TSSTFillJob::MinStrings;
  // SIZE_MAX is more strings than a table can have, so no thread is started; 0 starts one however
  // small the table is.
  for (size_t minStrings : {SIZE_MAX, size_t(0)}) {
    SCOPED_TRACE(minStrings);
    TSSTFillJob::MinStrings = minStrings;
    ExpectCellRecordsOfBIFF8();
  }
  TSSTFillJob::MinStrings = oldMin;
}

namespace {
// Every cell of every sheet: its place, kind and text.
std::string AllCells(const RAZEDuveVavedAR4& book) {
  std::string out;
  for (int i = 0; i < book.Sheets().Count(); ++i) {
    const TSheet& s = *book.Sheets()[i];
    out += "sheet " + WideToUtf8(s.Name()) + "\n";
    s.FCells.ForEach([&](uint32_t row, const TCellRec& c) {
      // The kind goes into the listing as well, so a number and a text that look the same still
      // count as different.
      out += std::to_string(row) + "," + std::to_string(c.Col) + " " + std::to_string(int(c.Kind)) + " " +
             WideToUtf8(s.GetAsString(c.Col, row)) + "\n";
      // True keeps the walk going to the next cell.
      return true;
    });
  }
  return out;
}

// What reading a file gives: its cells, or its error.
std::string ReadAll(const std::string& path) {
  // Errors become part of the result: a damaged file has to fail with the same message in both
  // ways of reading.
  try {
    TMappedFile f(path);
    RAZEDuveVavedAR4 book;
    book.LoadFromStream(f.bytes());
    return AllCells(book);
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
}
}  // namespace

// The strings of the SST record added on a second thread while the cells are
// read: every cell, text and error of the fixtures and of the corpus's .xls
// files is what adding them at once gives.
TEST(XLSRead, StringTableOnASecondThreadReadsTheSame) {
  std::vector<std::string> files;
  for (const char* f : {"libreoffice_biff8.xls", "gnumeric_biff8.xls", "xlwt_biff8.xls", "gnumeric_biff7.xls"})
    files.push_back(std::string(PC_TEST_DATA) + "/" + f);
  const std::filesystem::path corpus = std::filesystem::path(PC_CORPUS) / "xls";
  // The corpus is optional; without it the four fixtures alone are compared.
  if (std::filesystem::exists(corpus))
    for (const auto& e : std::filesystem::directory_iterator(corpus)) files.push_back(e.path().string());
  const size_t oldMin = TSSTFillJob::MinStrings;
  int threaded = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    TSSTFillJob::MinStrings = SIZE_MAX;
    const std::string atOnce = ReadAll(path);
    TSSTFillJob::MinStrings = 0;
    EXPECT_EQ(ReadAll(path), atOnce);
    // Counts the files that read without an error. Two equal errors also pass the comparison
    // above, so without the check after the loop the test could pass with no cell compared.
    threaded += atOnce.find("error: ") != 0;
  }
  TSSTFillJob::MinStrings = oldMin;
  EXPECT_GE(threaded, 4);
}

// The records that add to the string table (LABEL and RSTRING, whose texts
// are merged with equal strings) wait for the SST record's thread; the string cells by position read meanwhile take
// their strings once it is done. The table is large and the records come
// right after it, so the thread is still adding strings when they are met.
TEST(XLSRead, RecordsThatTouchTheStringTableWaitForItsThread) {
  // Below 65536, so each string can have a row of its own in the 16-bit row field.
  constexpr uint32_t kStrings = 60000;
  auto text = [](uint32_t i) { return "s" + std::to_string(i); };
  // The SST record and its CONTINUE records, each string whole in one.
  TRecords sst;
  {
    TBody body = TBody().u32(kStrings).u32(kStrings);
    uint16_t id = rid::SST;
    for (uint32_t i = 0; i < kStrings; ++i) {
      const std::string t = text(i);
      // 8224 bytes is the largest body of a BIFF8 record. A string needs 3 bytes besides its text,
      // the length word and the option byte; if it does not fit, the record is closed and the
      // string begins a CONTINUE.
      if (body.b.size() + 3 + t.size() > 8224) {
        sst.add(id, body);
        body = TBody();
        id = rid::CONTINUE;
      }
      body.u16(uint16_t(t.size())).u8(0).bytes(t);
    }
    // The last body, which never reached the limit, still has to be written.
    sst.add(id, body);
  }
  struct Kind {
    const char* what;
    uint16_t id;
    std::function<TBody(uint16_t row, const std::string& text)> body;
    const char* suffix;  // added to the cell's text
  } kinds[] = {
      {"LABEL", rid::LABEL,
       [](uint16_t row, const std::string& t) { return Cell(row, 0).u16(uint16_t(t.size())).u8(0).bytes(t); }, ""},
      {"RSTRING", rid::RSTRING,
       [](uint16_t row, const std::string& t) {
         // The added r makes a text that no string of the table has, so RSTRING adds new strings,
         // while LABEL finds equal ones already there. The run count and one run follow the text.
         return Cell(row, 0).u16(uint16_t(t.size() + 1)).u8(0).bytes(t + "r").u16(1).u16(0).u16(0);
       },
       "r"},
  };
  const size_t oldMin = TSSTFillJob::MinStrings;
  TSSTFillJob::MinStrings = 0;
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.what);
    TRecords r = Globals({u"Cells"}, sst);
    r.add(rid::BOF, BOF8(0x0010));
    // Every seventh string is used, up to 199 * 7 = 1393. These records come before the LABELSST
    // cells, so they are met as early as possible.
    for (uint16_t row = 0; row < 200; ++row) r.add(k.id, k.body(row, text(uint32_t(row) * 7)));
    for (uint32_t row = 0; row < kStrings; ++row) r.add(rid::LABELSST, Cell(uint16_t(row), 2).u32(row));
    r.add(rid::EOF_, TBody());
    RAZEDuveVavedAR4 book;
    book.LoadFromStream(AsXLS(r));
    const TSheet& s = *book.Sheets()[0];
    // Covers the whole table: strings added by the cells must not shift the positions that
    // LABELSST refers to.
    for (int row = 0; row < int(kStrings); ++row) ASSERT_EQ(Text(s, 2, row), text(uint32_t(row))) << row;
    for (int row = 0; row < 200; ++row) {
      ASSERT_EQ(Text(s, 0, row), text(uint32_t(row) * 7) + k.suffix) << row;
      // The LABEL's text is the SST record's string of the same text.
      if (!*k.suffix) ASSERT_EQ(s.GetCell(0, row)->V.Ref, s.GetCell(2, row * 7)->V.Ref) << row;
    }
  }
  TSSTFillJob::MinStrings = oldMin;
}

TEST(XLSRead, SheetsFromBoundsheetsAndSubstreams) {
  // Chart sheet first, an embedded chart inside the worksheet, a hidden
  // macro sheet, and a fourth substream that no BOUNDSHEET names.
  TRecords r;
  r.add(rid::BOF, BOF8(0x0005));
  r.add(rid::BOUNDSHEET, Boundsheet(u"Chart1", 0, 2));
  r.add(rid::BOUNDSHEET, Boundsheet(u"Data"));
  r.add(rid::BOUNDSHEET, Boundsheet(u"Macro", 1, 1));
  r.add(rid::EOF_, TBody());
  // The chart uses up the BOUNDSHEET entry Chart1 but gives no sheet, so the worksheet after it
  // gets the name Data.
  r.add(rid::BOF, BOF8(0x0020));
  r.add(rid::NUMBER, Cell(0, 0).f64(99));  // chart records, not cells
  r.add(rid::EOF_, TBody());
  r.add(rid::BOF, BOF8(0x0010));
  r.add(rid::NUMBER, Cell(0, 0).f64(1));
  r.add(rid::BOF, BOF8(0x0020));  // embedded chart
  // A second BOF inside the chart: its EOF closes this inner level alone. The value 98 still lies
  // in the outer chart, and would overwrite A1 if the levels were not counted.
  r.add(rid::BOF, BOF8(0x0020));
  r.add(rid::EOF_, TBody());
  r.add(rid::NUMBER, Cell(0, 0).f64(98));
  r.add(rid::EOF_, TBody());
  // After both charts are closed the records belong to Data again.
  r.add(rid::NUMBER, Cell(1, 0).f64(2));
  r.add(rid::EOF_, TBody());
  r.add(rid::BOF, BOF8(0x0040));
  r.add(rid::EOF_, TBody());
  // A worksheet for which no entry is left, after the last named sheet has ended: it is ignored
  // and the count stays at 2.
  r.add(rid::BOF, BOF8(0x0010));
  r.add(rid::NUMBER, Cell(0, 0).f64(3));
  r.add(rid::EOF_, TBody());

  RAZEDuveVavedAR4 book;
  book.LoadFromStream(AsXLS(r));
  ASSERT_EQ(book.Sheets().Count(), 2);
  const TSheet& data = *book.Sheets()[0];
  EXPECT_EQ(WideToUtf8(data.Name()), "Data");
  EXPECT_EQ(data.GetAsFloat(0, 0), 1);
  EXPECT_EQ(data.GetAsFloat(0, 1), 2);
  EXPECT_FALSE(data.FHidden);
  EXPECT_EQ(WideToUtf8(book.Sheets()[1]->Name()), "Macro");
  EXPECT_TRUE(book.Sheets()[1]->FHidden);
}

TEST(XLSRead, CustomViewBlocksAreSkipped) {
  TRecords r = Globals({u"S"});
  r.add(rid::BOF, BOF8(0x0010));
  r.add(rid::USERSVIEWBEGIN, TBody().zeros(8));
  r.add(rid::NUMBER, Cell(0, 0).f64(1));
  r.add(rid::BOF, BOF8(0x0010));  // would start a second sheet if it were looked at
  r.add(rid::USERSVIEWEND, TBody().u16(1));
  r.add(rid::NUMBER, Cell(0, 1).f64(2));
  r.add(rid::USERSVIEWBEGIN, TBody());
  // If this EOF were obeyed, the sheet would end here and the value 3 in column C would be
  // missing.
  r.add(rid::EOF_, TBody());  // inside a view: skipped too
  r.add(rid::USERSVIEWEND, TBody().u16(1));
  r.add(rid::NUMBER, Cell(0, 2).f64(3));
  r.add(rid::EOF_, TBody());
  RAZEDuveVavedAR4 book;
  book.LoadFromStream(AsXLS(r));
  const TSheet& s = *book.Sheets()[0];
  // The value 1 lay in the first view block, so its cell must not exist.
  EXPECT_EQ(s.GetCellType(0, 0), ctNone);
  EXPECT_EQ(s.GetAsFloat(2, 0), 3);
  EXPECT_EQ(s.GetAsFloat(1, 0), 2);
}

// A stream that ends before the EOF of its last sheet, or inside a record,
// was cut short: what it holds is not the whole workbook.
TEST(XLSRead, TruncatedStreamIsDamaged) {
  TRecords r = Globals({u"S"});
  r.add(rid::BOF, BOF8(0x0010));
  r.add(rid::NUMBER, Cell(0, 0).f64(1));
  r.add(rid::NUMBER, Cell(1, 0).f64(2));
  // A NUMBER record is 4 + 6 + 8 = 18 bytes. Cutting 3 ends inside the last value, cutting 12
  // leaves the header and the row; with nothing cut the records are whole but the EOF is missing.
  for (size_t cut : {r.bytes.size() - 3, r.bytes.size() - 12, r.bytes.size()}) {
    TRecords t;
    t.bytes.assign(r.bytes.begin(), r.bytes.begin() + cut);
    RAZEDuveVavedAR4 book;
    try {
      book.LoadFromStream(AsXLS(t));
      ADD_FAILURE() << cut;
    } catch (const EXLSError& e) {
      EXPECT_STREQ(e.what(), "The file is damaged: the workbook stream ends early.") << cut;
    }
    // The error does not empty the book: the sheet begun before the cut is still there.
    ASSERT_EQ(book.Sheets().Count(), 1);
  }
}

TEST(XLSRead, WrappedErrors) {
  struct Case {
    const char* name;
    TRecords recs;
    const char* message;
  } cases[] = {
      {"bad record id", Globals({u"S"}).add(rid::BOF, BOF8(0x10)).add(0x8001, TBody()),
       "Error on reading record # 4, 8001 Offs: 0000003E\rBad record in file"},
      {"LABELSST in the globals",
       TRecords().add(rid::BOF, BOF8(5)).add(rid::LABELSST, Cell(0, 0).u32(0)),
       "Error on reading record # 1, 00FD Offs: 00000022\rRead error at 00000034"},
      {"more substreams than BOUNDSHEET entries",
       Globals({u"S"}).add(rid::BOF, BOF8(0x10)).add(rid::NUMBER, Cell(0, 0).f64(1))
           .add(rid::BOF, BOF8(0x10)),
       "List index out of bounds (1)"},
      {"cell in the globals", TRecords().add(rid::BOF, BOF8(5)).add(rid::NUMBER, Cell(0, 0).f64(1)),
       "Error on reading record # 1, 0203"},
      {"BIFF4 workbook", TRecords().add(rid::BOF, TBody().u16(0).u16(0x0100)), "BIFF4 Workbook unhandled"},
      {"XOR obfuscation without a password",
       TRecords().add(rid::BOF, BOF8(5)).add(rid::FILEPASS, TBody().u16(0).u32(0)),
       "File is encrypted. Password required."},
      {"unknown encryption", TRecords().add(rid::BOF, BOF8(5)).add(rid::FILEPASS, TBody().u16(2).u32(0)),
       "Can not read file, unknown type of encryption."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Records count from 0 and the offset is hexadecimal. In the first case the BOF takes 20
    // bytes, BOUNDSHEET 14, EOF 4 and the second BOF 20, so the bad record is number 4 and its
    // header ends at 62, 3Eh. In the second, 20 + 14 = 34 gives 22h, and the cause repeats 34 in
    // decimal.
    const std::string err = ReadError(AsXLS(c.recs));
    // Some cases give just a part of the message, so it is searched for and not compared whole.
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(err.rfind("Error on reading record # ", 0), 0u) << err;
  }
}

// A string cell whose text the file does not hold is a damaged record, never
// an empty cell: a position outside the string table (beyond its strings, or
// beyond the count its record states while more strings follow), and a
// LABEL whose characters run past its record.
TEST(XLSRead, StringCellsWithoutTheirTextAreReadErrors) {
  const TBody sst1 = TBody().u32(1).u32(1).u16(1).u8(0).bytes("a");
  // States one distinct string but holds two. Position 1 counts as outside the table although its
  // text is there.
  const TBody sstCountLow = TBody().u32(2).u32(1).u16(1).u8(0).bytes("a").u16(1).u8(0).bytes("b");
  // States three strings and holds one, so the stated count alone cannot be used to accept a
  // position.
  const TBody sstCountHigh = TBody().u32(3).u32(3).u16(1).u8(0).bytes("a");
  struct Case {
    const char* name;
    TBody sst;
    uint16_t id;
    TBody cell;
    const char* message;
  } cases[] = {
      {"LABELSST beyond the strings", sst1, rid::LABELSST, Cell(1, 0).u32(1), "\rRead error at 000"},
      {"LABELSST far beyond", sst1, rid::LABELSST, Cell(1, 0).u32(0xFFFFFFFF), "\rRead error at 000"},
      {"LABELSST beyond a stated count lower than the strings", sstCountLow, rid::LABELSST, Cell(1, 0).u32(1),
       "\rRead error at 000"},
      {"LABELSST beyond the strings of a count higher", sstCountHigh, rid::LABELSST, Cell(1, 0).u32(1),
       "\rRead error at 000"},
      {"8-bit LABEL past its record", sst1, rid::LABEL, Cell(1, 0).u16(11).u8(0).bytes("1380013800"),
       "\rUnexpected end of data"},
      {"16-bit LABEL past its record", sst1, rid::LABEL, Cell(1, 0).u16(2).u8(1).wide(u"张").u8(0),
       "\rUnexpected end of data"},
      {"LABEL without characters", sst1, rid::LABEL, Cell(1, 0).u16(3), "\rUnexpected end of data"},
  };
  const size_t oldMin = TSSTFillJob::MinStrings;
  for (size_t minStrings : {SIZE_MAX, size_t(0)}) {
    TSSTFillJob::MinStrings = minStrings;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (minStrings ? "" : ", strings on a second thread"));
      TRecords r = Globals({u"S"}, TRecords().add(rid::SST, c.sst));
      r.add(rid::BOF, BOF8(0x0010));
      // A good string cell first, so that the failure can only come from the record under test.
      r.add(rid::LABELSST, Cell(0, 0).u32(0));
      r.add(c.id, c.cell);
      // Valid records follow, so a reader that let the damaged cell pass would reach the EOF and
      // return no error.
      r.add(rid::NUMBER, Cell(2, 0).f64(1));
      r.add(rid::EOF_, TBody());
      const std::string err = ReadError(AsXLS(r));
      EXPECT_EQ(err.rfind("Error on reading record # ", 0), 0u) << err;
      // The texts expected for LABELSST stop after the first digits of the position, because the
      // position itself differs from case to case.
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
  }
  TSSTFillJob::MinStrings = oldMin;
  // The positions the table holds, and a LABEL continued in a CONTINUE
  // record, still read.
  TRecords r = Globals({u"S"}, TRecords().add(rid::SST, sstCountLow));
  r.add(rid::BOF, BOF8(0x0010));
  r.add(rid::LABELSST, Cell(0, 0).u32(0));
  // Four characters are stated and two are here. The CONTINUE brings the other two with an option
  // byte of its own, so one text mixes 8-bit and 16-bit parts.
  r.add(rid::LABEL, Cell(1, 0).u16(4).u8(0).bytes("ab"));
  r.add(rid::CONTINUE, TBody().u8(1).wide(u"张三"));
  r.add(rid::EOF_, TBody());
  RAZEDuveVavedAR4 book;
  book.LoadFromStream(AsXLS(r));
  EXPECT_EQ(Text(*book.Sheets()[0], 0, 0), "a");
  EXPECT_EQ(Text(*book.Sheets()[0], 0, 1), "ab张三");
}

TEST(XLSRead, NotAWorkbook) {
  const std::vector<std::vector<uint8_t>> files = {
      {'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't'},
      {0x09, 0x08, 0x08, 0x00, 0, 6, 0x10, 0, 0, 0, 0, 0},  // BIFF5/8 BOF in a plain file
      BuildCompoundFile({{u"WordDocument", std::vector<uint8_t>(100, 0)}}).Bytes,
  };
  // Compared whole: a file refused before any record is read gets no record number in front.
  for (const auto& f : files) EXPECT_EQ(ReadError(f), "The file is not an Excel workbook");
}

TEST(XLSRead, PlainBIFF2And3Files) {
  TRecords r2;
  r2.add(rid::BOF2, TBody().u16(2).u16(0x10));
  // BIFF2 cells carry three attribute bytes where later versions have the XF index, and INTEGER
  // holds a 16-bit number.
  r2.add(rid::INTEGER2, TBody().u16(0).u16(0).u8(0).u8(0).u8(0).u16(42));
  r2.add(rid::NUMBER2, TBody().u16(0).u16(1).zeros(3).f64(1.5));
  // The text length is a single byte in BIFF2.
  r2.add(rid::LABEL2, TBody().u16(1).u16(0).zeros(3).u8(3).bytes("abc"));
  r2.add(rid::BOOLERR2, TBody().u16(1).u16(1).zeros(3).u8(1).u8(0));
  r2.add(rid::EOF_, TBody());
  r2.add(rid::NUMBER2, TBody().u16(5).u16(5).zeros(3).f64(9));  // after the EOF: ignored
  RAZEDuveVavedAR4 book;
  // The bytes are passed without a compound file around them, as these versions store their
  // records directly.
  book.LoadFromStream(r2.bytes);
  ASSERT_EQ(book.Sheets().Count(), 1);
  const TSheet& s = *book.Sheets()[0];
  // These records carry no sheet name, so the reader supplies one.
  EXPECT_EQ(WideToUtf8(s.Name()), "Sheet1");
  EXPECT_EQ(s.GetAsFloat(0, 0), 42);
  EXPECT_EQ(s.GetAsFloat(1, 0), 1.5);
  EXPECT_EQ(Text(s, 0, 1), "abc");
  EXPECT_TRUE(s.GetAsBoolean(1, 1));
  EXPECT_EQ(s.GetCellType(5, 5), ctNone);

  TRecords r3;
  r3.add(rid::BOF3, TBody().u16(3).u16(0x10).u16(0));
  r3.add(rid::DIMENSIONS, TBody().u16(0).u16(10).u16(0).u16(3).u16(0));
  // BIFF3 already has the XF index and a 16-bit length, but no option byte before the text.
  r3.add(rid::LABEL, Cell(2, 2).u16(2).bytes("hi"));
  r3.add(rid::EOF_, TBody());
  RAZEDuveVavedAR4 book3;
  book3.LoadFromStream(r3.bytes);
  EXPECT_EQ(Text(*book3.Sheets()[0], 2, 2), "hi");
}

TEST(XLSRead, EncryptedFiles) {
  struct Case {
    const char* file;
    std::u16string password;
    const char* a1;  // empty: the read fails with error
    const char* error;
  } cases[] = {
      {"phpspreadsheet__pwtest.xls", u"", "x", ""},
      {"phpspreadsheet__pwtest3.xls", u"", "x", ""},
      {"sheetjs__password_2002_40_972000.xls", u"password", "", ""},
      {"sheetjs__password_2002_40_basecrypto.xls", u"password", "", ""},
      {"sheetjs__password_2002_128_strong.xls", u"password", "", ""},
      {"sheetjs__password_2002_40_972000.xls", u"", nullptr, "File is encrypted. Password required."},
      {"sheetjs__password_2002_128_strong.xls", u"wrong", nullptr, "Invalid password"},
      {"sheetjs__password_2002_40_xor.xls", u"password", "1", ""},
      {"sheetjs__password_2002_40_xor.xls", u"wrong", nullptr, "Invalid password"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TMappedFile f(std::string(PC_TEST_DATA) + "/encrypted/" + c.file);
    RAZEDuveVavedAR4 book;
    book.Password = c.password;
    // A null a1 marks a read that has to fail. An empty a1 is a read that has to succeed without
    // its first cell being compared, leaving the check that the sheet holds something.
    if (c.a1 == nullptr) {
      try {
        book.LoadFromStream(f.bytes());
        ADD_FAILURE() << "read did not fail";
      } catch (const EXLSError& e) {
        const std::string m = e.what();
        EXPECT_EQ(m.rfind("Error on reading record # ", 0), 0u) << m;
        EXPECT_NE(m.find(std::string("\r") + c.error), std::string::npos) << m;
      }
      continue;
    }
    book.LoadFromStream(f.bytes());
    ASSERT_GE(book.Sheets().Count(), 1);
    const TSheet& s = *book.Sheets()[0];
    if (*c.a1) EXPECT_EQ(Text(s, 0, 0), c.a1);
    // Decrypted cells: at least one readable string or number.
    EXPECT_FALSE(s.IsEmpty());
  }
}

// Whole-grid comparison of the fixtures written by independent programs.
namespace {

// One expected cell: kind is s for text, n for a number, b for a boolean, with value as the text
// of the list, a boolean being 1 for true.
struct TExpected {
  char kind;
  std::string value;
};

// Returns the cells by tag and then by column and row, both counted from zero. A tag joins a group
// of files and a sheet, as in biff8:Second, so several files can share one list.
std::map<std::string, std::map<std::pair<int, int>, TExpected>> LoadExpected() {
  std::map<std::string, std::map<std::pair<int, int>, TExpected>> out;
  std::ifstream in(std::string(PC_TEST_DATA) + "/xls_fixtures_expected.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string tag, cell, kind, value;
    std::getline(ls, tag, '\t');
    std::getline(ls, cell, '\t');
    std::getline(ls, kind, '\t');
    std::getline(ls, value);
    int col = 0;
    size_t i = 0;
    while (i < cell.size() && std::isalpha(static_cast<unsigned char>(cell[i]))) col = col * 26 + (cell[i++] - 'A' + 1);
    // Column letters are digits of base 26 running from 1 to 26: AB is 1 * 26 + 2 = 28, stored as
    // 27. What follows the letters is the row, counted from 1 in the list.
    const int row = std::stoi(cell.substr(i)) - 1;
    std::string v;
    for (size_t k = 0; k < value.size(); ++k) {
      // A backslash followed by t or n stands for a tab or a line break, and by another character
      // for that character, so two backslashes give one. A single one at the end of the value is
      // kept.
      if (value[k] == '\\' && k + 1 < value.size()) {
        const char n = value[++k];
        v += n == 't' ? '\t' : n == 'n' ? '\n' : n;
      } else {
        v += value[k];
      }
    }
    out[tag][{col - 1, row}] = {kind[0], v};
  }
  return out;
}

std::string CellName(int col, int row) {
  std::string s;
  // The reverse of the reading above: for column 27, c is 28, which gives B and leaves 1, which
  // gives A, so AB. Taking 1 off first is needed because there is no digit zero.
  for (int c = col + 1; c > 0; c = (c - 1) / 26) s.insert(s.begin(), char('A' + (c - 1) % 26));
  return s + std::to_string(row + 1);
}

// Empty when the sheet holds exactly the expected cells; else names the first
// differing cell.
std::string CompareGrid(const TSheet& s, const std::map<std::pair<int, int>, TExpected>& want) {
  int max_col = 0, max_row = 0;
  for (const auto& [pos, e] : want) {
    max_col = std::max(max_col, pos.first);
    max_row = std::max(max_row, pos.second);
  }
  // Goes two rows and two columns past the last expected cell, so that extra cells just outside
  // the grid are noticed.
  for (int row = 0; row <= max_row + 2; ++row) {
    for (int col = 0; col <= max_col + 2; ++col) {
      const auto it = want.find({col, row});
      const TCellType t = s.GetCellType(col, row);
      const std::string name = CellName(col, row);
      if (it == want.end()) {
        // Writers differ in keeping empty strings as cells.
        if (t != ctNone && t != ctBlank && !(t == ctString && Text(s, col, row).empty()))
          return name + ": unexpected cell " + Text(s, col, row);
        continue;
      }
      const TExpected& e = it->second;
      switch (e.kind) {
        case 's':
          if (t != ctString || Text(s, col, row) != e.value)
            return name + ": want text \"" + e.value.substr(0, 40) + "\", got \"" + Text(s, col, row).substr(0, 40) +
                   "\" (type " + std::to_string(t) + ")";
          break;
        case 'n':
          // Numbers are compared exactly, without a tolerance; the cached result of a formula is
          // accepted as well as a plain number.
          if ((t != ctFloat && t != ctInteger && t != ctNumberFormula) || s.GetAsFloat(col, row) != std::stod(e.value))
            return name + ": want number " + e.value + ", got " + Text(s, col, row);
          break;
        case 'b':
          // Some writers store booleans as the formulas TRUE() and FALSE().
          if ((t != ctBoolean && t != ctBooleanFormula) || Text(s, col, row) != (e.value == "1" ? "TRUE" : "FALSE"))
            return name + ": want boolean " + e.value + ", got " + Text(s, col, row);
          break;
      }
    }
  }
  return "";
}

}  // namespace

TEST(XLSRead, FixturesFromIndependentWriters) {
  const auto expected = LoadExpected();
  ASSERT_FALSE(expected.empty());
  struct Case {
    const char* file;
    const char* tag;
    bool second_sheet;
  } cases[] = {
      {"libreoffice_biff8.xls", "biff8", true}, {"gnumeric_biff8.xls", "biff8", true},
      {"xlwt_biff8.xls", "biff8", true},        {"gnumeric_biff7.xls", "base", false},
      {"sheetjs_biff2.xls", "biff2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TMappedFile f(std::string(PC_TEST_DATA) + "/" + c.file);
    RAZEDuveVavedAR4 book;
    book.LoadFromStream(f.bytes());
    ASSERT_GE(book.Sheets().Count(), c.second_sheet ? 2 : 1);
    // A tag missing from the list makes at throw, so a case cannot pass for want of expected
    // cells.
    EXPECT_EQ(CompareGrid(*book.Sheets()[0], expected.at(std::string(c.tag) + ":Personnel")), "");
    if (c.second_sheet) {
      EXPECT_EQ(WideToUtf8(book.Sheets()[1]->Name()), "Second");
      EXPECT_EQ(CompareGrid(*book.Sheets()[1], expected.at("biff8:Second")), "");
    }
  }
}
