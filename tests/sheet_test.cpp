/*
 * Exercises a workbook held in memory: sheet names, cell storage, cell text and the used area.
 * Cells are written through the sheet's IntWrite and WriteRaw calls, with the column before the
 * row, and read back as text, numbers or types. String cells refer to counted entries in the
 * workbook's SST, so overwriting or deleting a cell also changes that table. The used area is held
 * in the sheet and in a stored record, and AfterFileRead works it out again from that record and
 * the cells. The text for TRUE is shared by all workbooks, so a test that changes it must put it
 * back.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "workbook/unicode.h"
#include "workbook/workbook.h"

namespace {

std::string Text(const TSheet* s, int64_t col, int64_t row) { return WideToUtf8(s->GetAsString(col, row)); }

TEST(Sheets, NewWorkbookHasOneEmptySheet) {
  RAZEDuveVavedAR4 book;
  ASSERT_EQ(book.Sheets().Count(), 1);
  const TSheet* s = book.GetSheet(0);
  EXPECT_EQ(WideToUtf8(s->Name()), "Sheet1");
  EXPECT_EQ(s->LastRow(), 0u);
  EXPECT_EQ(s->LastCol(), 0u);
  EXPECT_EQ(Text(s, 0, 0), "");
  EXPECT_THROW(book.GetSheet(1), EXLSError);
  EXPECT_THROW(book.GetSheet(-1), EXLSError);
}

TEST(Sheets, NamingRules) {
  RAZEDuveVavedAR4 book;
  TSheet* a = book.GetSheet(0);
  TSheet* b = book.Sheets().Add();
  EXPECT_EQ(WideToUtf8(b->Name()), "Sheet2");
  a->SetName(u"SHEET1");  // a change of case only is ignored
  EXPECT_EQ(WideToUtf8(a->Name()), "Sheet1");
  try {
    b->SetName(u"sheet1");
    FAIL() << "duplicate name accepted";
  } catch (const EXLSError& e) {
    // The message is compared letter by letter, and it quotes the name as passed in, not "Sheet1"
    // as the other sheet spells it.
    EXPECT_STREQ(e.what(), "Sheet name \"sheet1\" allready exists");
  }
  // A refused rename must leave the old name in place.
  EXPECT_EQ(WideToUtf8(b->Name()), "Sheet2");
  b->SetName(u"人员");
  EXPECT_EQ(book.Sheets().SheetByName(u"人员"), b);
  TSheet* c = book.Sheets().Add();
  c->SetName(u"Ärzte");
  EXPECT_THROW(b->SetName(u"ÄRZTE"), EXLSError);  // case folding beyond ASCII
  EXPECT_EQ(book.Sheets().SheetByName(u"ärzte"), c);
  // The name went away when b was renamed. An unknown name gives null, whereas GetSheet throws for
  // an index out of range.
  EXPECT_EQ(book.Sheets().SheetByName(u"SHEET2"), nullptr);
}

TEST(Sheets, DeletingTheLastSheetLeavesANewEmptyOne) {
  RAZEDuveVavedAR4 book;
  // The cell makes the old sheet non-empty, so IsEmpty below shows that the remaining sheet is not
  // the old one.
  book.GetSheet(0)->IntWriteNumber(0, 0, 15, 1);
  book.Sheets().Delete(0);
  ASSERT_EQ(book.Sheets().Count(), 1);
  EXPECT_TRUE(book.GetSheet(0)->IsEmpty());
}

TEST(CellStore, CornersAndIterationOrder) {
  RAZEDuveVavedAR4 book;
  TSheet* s = book.GetSheet(0);
  // The last column is 16383 and the last row 1048575, counting from zero. Cells are written out
  // of order on purpose, so that the iteration order cannot simply follow the order of writing.
  EXPECT_TRUE(s->IntWriteNumber(16383, 1048575, 15, 7));
  EXPECT_TRUE(s->IntWriteNumber(0, 1048575, 15, 6));
  EXPECT_TRUE(s->IntWriteNumber(16383, 0, 15, 5));
  EXPECT_TRUE(s->IntWriteNumber(3, 1023, 15, 3));
  EXPECT_TRUE(s->IntWriteNumber(2, 1024, 15, 4));
  EXPECT_TRUE(s->IntWriteNumber(0, 0, 15, 1));
  EXPECT_TRUE(s->IntWriteNumber(200, 0, 15, 2));
  // Outside the store: not stored, nothing found.
  EXPECT_FALSE(s->IntWriteNumber(16384, 0, 15, 9));
  EXPECT_FALSE(s->IntWriteNumber(0, 1048576, 15, 9));
  EXPECT_FALSE(s->IntWriteNumber(-1, 0, 15, 9));
  EXPECT_FALSE(s->IntWriteSSTString(0, -1, 15, u"x"));
  EXPECT_EQ(s->GetCellType(16384, 0), ctNone);
  EXPECT_EQ(s->GetCellType(0, 1048576), ctNone);
  EXPECT_EQ(Text(s, 16383, 1048575), "7");
  // The four refused writes must not be counted.
  EXPECT_EQ(s->FCells.Count(), 7u);

  std::vector<double> order;
  // BeginIterate sets the start for GetNext, which returns null after the last cell.
  s->FCells.BeginIterate();
  uint32_t row;
  while (const TCellRec* c = s->FCells.GetNext(row)) order.push_back(c->V.Num);
  // The order is by row, then by column: row 0 holds 1, 2 and 5 in columns 0, 200 and 16383, so 5
  // comes before the 3 of row 1023.
  EXPECT_EQ(order, (std::vector<double>{1, 2, 5, 3, 4, 6, 7}));
}

TEST(CellStore, RowsGrowAndShrinkInAnyColumnOrder) {
  RAZEDuveVavedAR4 book;
  TSheet* s = book.GetSheet(0);
  // Odd columns arrive from 99 down to 1, each ahead of those already there; the even ones then
  // fall between them. Both ways of inserting must keep the row sorted and complete.
  for (int c = 99; c >= 0; c -= 2) s->IntWriteNumber(c, 5, 15, c);
  for (int c = 0; c < 100; c += 2) s->IntWriteNumber(c, 5, 15, c);
  for (int c = 0; c < 100; ++c) EXPECT_EQ(s->GetAsFloat(c, 5), c);
  for (int c = 0; c < 100; c += 3) s->DeleteCell(c, 5);
  for (int c = 0; c < 100; ++c) EXPECT_EQ(s->GetCellType(c, 5), c % 3 ? ctFloat : ctNone) << c;
}

TEST(CellStore, OverwriteKeepsTheOldFormatAndReleasesTheOldString) {
  RAZEDuveVavedAR4 book;
  TSheet* s = book.GetSheet(0);
  s->IntWriteBlank(1, 1, 17);
  // The cell already has format 17, which wins over the 20 passed here; only the value and type
  // change.
  s->IntWriteNumber(1, 1, 20, 2.5);
  EXPECT_EQ(s->GetCell(1, 1)->Format, 17u);
  EXPECT_EQ(s->GetCellType(1, 1), ctFloat);

  s->IntWriteSSTString(2, 2, 15, u"abc");
  // Two cells with equal text share this entry, so its count goes 1, 2, then 1 when a number
  // replaces one of them. Deleting the other cell frees the entry, and p must not be used after
  // that.
  PXLSString p = s->GetCell(2, 2)->V.Ref;
  EXPECT_EQ(book.SST().RefCount(p), 1);
  s->IntWriteSSTString(3, 2, 15, u"abc");
  EXPECT_EQ(book.SST().RefCount(p), 2);
  s->IntWriteNumber(2, 2, 15, 1);
  EXPECT_EQ(book.SST().RefCount(p), 1);
  s->DeleteCell(3, 2);
  EXPECT_EQ(book.SST().Count(), 0u);
}

TEST(CellStore, UnknownFormatIndexUsesTheDefaultFormat) {
  RAZEDuveVavedAR4 book;
  TSheet* s = book.GetSheet(0);
  // A new workbook has no format 5000, so the cell gets 15 instead of keeping an index that leads
  // nowhere.
  s->IntWriteNumber(0, 0, 5000, 1);
  EXPECT_EQ(s->GetCell(0, 0)->Format, 15u);
}

TEST(CellText, EveryKind) {
  RAZEDuveVavedAR4 book;
  TSheet* s = book.GetSheet(0);
  s->IntWriteBlank(0, 0, 15);
  s->IntWriteInteger(1, 0, 15, -42);
  s->IntWriteNumber(2, 0, 15, 123456789012345678.0);
  s->IntWriteSSTString(3, 0, 15, u"张三");
  s->IntWriteBoolean(4, 0, 15, true);
  s->IntWriteBoolean(5, 0, 15, false);
  s->IntWriteError(6, 0, 15, errNA);
  s->IntWriteError(7, 0, 15, errError);
  s->WriteRawNumFormula(8, 0, 15, {}, 0, 13800000000.0);
  s->WriteRawStrFormula(9, 0, 15, {}, 0, u"cached");
  s->WriteRawBoolFormula(10, 0, 15, {}, 0, true);
  s->WriteRawErrFormula(11, 0, 15, {}, 0, 0x07);
  // 0x05 is not a known error code, so it reads as the same text as errError, while 0x07 above
  // gives "#DIV/0!".
  s->WriteRawErrFormula(12, 0, 15, {}, 0, 0x05);
  s->WriteRawNumArrayFormula(13, 0, 15, {}, 0, -2.5, {}, false);
  s->WriteRawStrArrayFormula(14, 0, 15, {}, 0, u"arr", {}, true);
  s->WriteRawEx7NumFormula(15, 0, 15, u"A1*2", 0.05);
  s->WriteRawEx7ErrFormula(16, 0, 15, u"1/0", errDiv0);
  // Numbers are shown with at most 15 significant digits, so 123456789012345678 becomes
  // 1.23456789012346E17.
  const char* want[] = {"",       "-42", "1.23456789012346E17", "张三",    "TRUE",        "FALSE",
                        "#N/A",   "[int] No error value", "13800000000", "cached", "TRUE", "#DIV/0!",
                        "[int] No error value", "-2.5", "arr", "0.05", "#DIV/0!"};
  for (int c = 0; c < 17; ++c) EXPECT_EQ(Text(s, c, 0), want[c]) << c;
  EXPECT_EQ(Text(s, 0, 1), "");
  EXPECT_TRUE(s->GetAsBoolean(4, 0));
  EXPECT_EQ(s->GetAsError(6, 0), errNA);
  // Typed reads throw when the cell is of another kind or absent, unlike GetAsString, which gives
  // an empty text for an absent cell.
  EXPECT_THROW(s->GetAsBoolean(0, 0), EXLSError);
  EXPECT_THROW(s->GetAsError(9, 9), EXLSError);
  // At this size neighbouring doubles are 16 apart, so the nearest one to the written number ends
  // in 680.
  EXPECT_EQ(s->GetAsInteger(2, 0), 123456789012345680);

  RAZEDuveVavedAR4::SetStrTRUE(u"真");
  RAZEDuveVavedAR4 other;  // a new component restores the texts
  EXPECT_EQ(Text(s, 4, 0), "TRUE");
  RAZEDuveVavedAR4::SetStrTRUE(u"真");
  EXPECT_EQ(Text(s, 4, 0), "真");
  // Put back for the tests that run later in the same process.
  RAZEDuveVavedAR4::SetStrTRUE(u"TRUE");
}

TEST(Dimensions, AfterReadCoversStoredCells) {
  struct TCase {
    const char* name;
    bool has_record;
    // The record stores the last row and column plus one, while the wanted values are the last
    // ones themselves: 10 in the record means row 9.
    uint32_t rec_first_row, rec_last_row1, rec_first_col, rec_last_col1;
    std::vector<std::pair<int, int>> cells;  // (col, row)
    uint32_t want_last_row, want_last_col;
  };
  const TCase cases[] = {
      {"empty sheet", false, 0, 0, 0, 0, {}, 0, 0},
      {"record larger than cells", true, 0, 10, 0, 3, {{0, 0}, {1, 4}}, 9, 2},
      {"record missing", false, 0, 0, 0, 0, {{0, 0}, {2, 7}}, 7, 2},
      {"stale A1 record", true, 0, 1, 0, 1, {{0, 0}, {2, 499}, {5, 3}}, 499, 5},
      {"blank cells count", true, 0, 1, 0, 1, {{4, 20}}, 20, 4},
      {"extent beyond the store", true, 0, 0x7FFFFFFF, 0, 0xFFFF, {{1, 1}}, 1048575, 16383},
  };
  for (const TCase& c : cases) {
    RAZEDuveVavedAR4 book;
    TSheet* s = book.GetSheet(0);
    if (c.has_record) {
      // Rows are 32-bit values at offsets 0 and 4, columns 16-bit ones at 8 and 10, low byte
      // first. The first column gets only its low byte, enough for the zeros used here.
      uint8_t d[14] = {};
      auto put32 = [&](int at, uint32_t v) { std::memcpy(d + at, &v, 4); };
      put32(0, c.rec_first_row);
      put32(4, c.rec_last_row1);
      d[8] = static_cast<uint8_t>(c.rec_first_col);
      d[10] = static_cast<uint8_t>(c.rec_last_col1);
      d[11] = static_cast<uint8_t>(c.rec_last_col1 >> 8);
      s->FRecords.UpdateDefault(TBIFFHeader{0x0200, 14}, d);
    }
    for (auto [col, row] : c.cells) {
      // This branch is chosen by the case's name, so renaming that case would silently write
      // numbers instead of blanks.
      if (std::string(c.name) == "blank cells count") s->IntWriteBlank(col, row, 15);
      else s->IntWriteNumber(col, row, 15, 1);
    }
    // The larger of record and cells wins in each direction: a record covering only A1 grows to
    // row 499 and column 5, which come from two different cells. An extent beyond the store is cut
    // to its last row and column.
    s->AfterFileRead();
    EXPECT_EQ(s->LastRow(), c.want_last_row) << c.name;
    EXPECT_EQ(s->LastCol(), c.want_last_col) << c.name;
  }
}

TEST(Dimensions, SettersMirrorIntoTheStoredRecord) {
  RAZEDuveVavedAR4 book;
  TSheet* s = book.GetSheet(0);
  s->SetFirstRow(0);
  s->SetFirstCol(0);
  s->SetLastRow(999999);
  s->SetLastCol(300);
  // With the area in memory cleared and no cells stored, the values below can only come back from
  // the stored record.
  s->FDimension = TRec32CellArea();
  s->AfterFileRead();
  EXPECT_EQ(s->LastRow(), 999999u);
  EXPECT_EQ(s->LastCol(), 300u);

  s->SetFirstRow(70000);  // clamped: the record holds 65535 and last row + 1 = 65535
  s->SetLastRow(80000);
  s->AfterFileRead();
  EXPECT_EQ(s->FirstRow(), 65535u);
  EXPECT_EQ(s->LastRow(), 65534u);
}

}  // namespace
