/*
 * Builds small BIFF8 workbooks record by record, loads them through RAZEDuveVavedAR4 and checks
 * what the cells hold afterwards. Formula() makes the FORMULA bodies, Num() and Special() their
 * result bytes, and Read() puts a globals substream in front of the sheet records and wraps both
 * in a compound file. The order of records carries meaning: a STRING, SHRFMLA or ARRAY record
 * belongs to the FORMULA before it. Failing loads go through ErrorOf(). Formula() takes row before
 * column, the sheet getters column before row.
 */
#include <gtest/gtest.h>

#include "biff/record_ids.h"
#include "biff/xls_read.h"
#include "tests/biff_builder.h"
#include "tests/cfb_builder.h"
#include "workbook/unicode.h"
#include "workbook/workbook.h"

namespace {

constexpr uint16_t kSTRING = 0x0207, kSHRFMLA = 0x00BC, kARRAY = 0x0221;

TBody BOF8(uint16_t type) { return TBody().u16(0x0600).u16(type).u16(0x18AF).u16(1997).u32(0x80C9).u32(0x0106); }

// FORMULA with an 8-byte result given as bytes, option word and tokens.
TBody Formula(uint16_t row, uint16_t col, std::vector<uint8_t> res, uint16_t options,
              std::vector<uint8_t> tokens) {
  // Row, column, format index 15, result, options, four zero bytes, token length, tokens: 22 bytes
  // before the tokens. A result of any size but eight would shift the fields behind it.
  TBody b;
  b.u16(row).u16(col).u16(15);
  b.b.insert(b.b.end(), res.begin(), res.end());
  b.u16(options).u32(0).u16(uint16_t(tokens.size()));
  b.b.insert(b.b.end(), tokens.begin(), tokens.end());
  return b;
}
std::vector<uint8_t> Num(double d) { TBody b; b.f64(d); return b.b; }
// 0xFFFF in the last two bytes says that this is no double. Byte 0 then gives the kind (0 text in
// a STRING record, 1 boolean, 2 error, 3 empty text) and byte 2 the boolean or the error code.
std::vector<uint8_t> Special(uint8_t kind, uint8_t value) { return {kind, 0, value, 0, 0, 0, 0xFF, 0xFF}; }
const std::vector<uint8_t> kInt1 = {0x1E, 1, 0};  // the token of =1

RAZEDuveVavedAR4* Read(RAZEDuveVavedAR4& book, const TRecords& sheet_records, int sheets = 1) {
  TRecords r;
  r.add(rid::BOF, BOF8(5));
  // Every BOUNDSHEET carries stream offset 0, so the sheet substreams have to follow in the order
  // of these entries, named A, B and so on.
  for (int i = 0; i < sheets; ++i)
    r.add(rid::BOUNDSHEET, TBody().u32(0).u8(0).u8(0).u8(1).u8(0).bytes(std::string(1, char('A' + i))));
  r.add(rid::EOF_, TBody());
  r.bytes.insert(r.bytes.end(), sheet_records.bytes.begin(), sheet_records.bytes.end());
  book.LoadFromStream(BuildCompoundFile({{u"Workbook", r.bytes}}).Bytes);
  return &book;
}

// A load that succeeds gives an empty string, which contains none of the expected messages, so a
// missing error fails the test.
std::string ErrorOf(const TRecords& sheet_records, int sheets = 1) {
  try {
    RAZEDuveVavedAR4 book;
    Read(book, sheet_records, sheets);
  } catch (const EXLSError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(FormulaRecords, CachedResults) {
  TRecords r;
  r.add(rid::BOF, BOF8(0x10));
  r.add(rid::FORMULA, Formula(0, 0, Num(2.5), 0, kInt1));
  r.add(rid::FORMULA, Formula(1, 0, Special(1, 1), 0, kInt1));
  r.add(rid::FORMULA, Formula(2, 0, Special(2, 0x07), 0, kInt1));
  r.add(rid::FORMULA, Formula(3, 0, Special(3, 0), 0, kInt1));
  // Kind 0 leaves the text to the STRING record behind the formula. Its flag byte 1 means two
  // bytes a character, 0 one byte, so E9 below reads as U+00E9.
  r.add(rid::FORMULA, Formula(4, 0, Special(0, 0), 0, kInt1));
  r.add(kSTRING, TBody().u16(2).u8(1).wide(u"张三"));
  r.add(rid::FORMULA, Formula(5, 0, Special(0, 0), 0, kInt1));
  r.add(kSTRING, TBody().u16(2).u8(0).bytes("\xE9x"));
  // A text in a STRING record continued in CONTINUE records, and a text
  // result behind the TABLE record of a data table.
  r.add(rid::FORMULA, Formula(8, 0, Special(0, 0), 0, kInt1));
  // Five characters are announced and two given here. Each CONTINUE opens with a flag byte of its
  // own, so the width may change midway: 2 + 1 + 2 characters.
  r.add(kSTRING, TBody().u16(5).u8(0).bytes("ab"));
  r.add(rid::CONTINUE, TBody().u8(1).wide(u"张"));
  r.add(rid::CONTINUE, TBody().u8(0).bytes("yz"));
  // The TABLE record 0x0236 stands between this formula and its text, and the reader must still
  // pair the two.
  r.add(rid::FORMULA, Formula(9, 0, Special(0, 0), 0, {0x02, 9, 0, 0, 0}));
  r.add(0x0236, TBody().u16(9).u16(9).u8(0).u8(0).u16(0).u32(0).u16(0));
  r.add(kSTRING, TBody().u16(1).u8(0).bytes("t"));
  r.add(rid::FORMULA, Formula(6, 0, Num(5), 0, {}));  // cce 0: no cell
  r.add(rid::EOF_, TBody());
  RAZEDuveVavedAR4 book;
  const TSheet& s = *Read(book, r)->Sheets()[0];
  EXPECT_EQ(s.GetCellType(0, 0), ctNumberFormula);
  EXPECT_EQ(s.GetAsFloat(0, 0), 2.5);
  EXPECT_EQ(s.GetCellType(0, 1), ctBooleanFormula);
  EXPECT_EQ(s.GetAsString(0, 1), u"TRUE");
  EXPECT_EQ(s.GetCellType(0, 2), ctErrorFormula);
  EXPECT_EQ(s.GetFormula(0, 2)->ErrorValue, errDiv0);
  EXPECT_EQ(s.GetCellType(0, 3), ctStringFormula);
  EXPECT_EQ(s.GetAsString(0, 3), u"");
  EXPECT_EQ(s.GetAsString(0, 4), u"张三");
  EXPECT_EQ(s.GetAsString(0, 5), u"\u00E9x");
  EXPECT_EQ(s.GetCellType(0, 6), ctNone);
  EXPECT_EQ(s.GetCellType(0, 7), ctNone);
  EXPECT_EQ(s.GetAsString(0, 8), u"ab张yz");
  EXPECT_EQ(s.GetAsString(0, 9), u"t");
  EXPECT_EQ(book.Sheets()[0]->FRecords.FindRecord(0x0236) >= 0, true);
  EXPECT_EQ(s.GetFormula(0, 0)->PTGS, kInt1);
}

// The empty-text result (kind 3) is what writers that leave formulas to be
// calculated on opening store; a workbook saved after calculating carries
// RECALCID, and then the empty text is the result. A text result with an
// empty STRING record is a result either way.
TEST(FormulaRecords, EmptyTextWithoutRecalcIdIsNoResult) {
  for (const bool recalcId : {false, true}) {
    // RECALCID belongs to the globals substream, which Read() builds without it, so the whole
    // stream is written out here.
    TRecords r;
    r.add(rid::BOF, BOF8(5));
    if (recalcId) r.add(rid::RECALCID, TBody().u16(0x01C1).u16(0).u32(152511));
    r.add(rid::BOUNDSHEET, TBody().u32(0).u8(0).u8(0).u8(1).u8(0).bytes("A"));
    r.add(rid::EOF_, TBody());
    r.add(rid::BOF, BOF8(0x10));
    r.add(rid::FORMULA, Formula(0, 0, Special(3, 0), 0, kInt1));
    r.add(rid::FORMULA, Formula(1, 0, Special(0, 0), 0, kInt1));
    r.add(kSTRING, TBody().u16(0).u8(0));
    r.add(rid::FORMULA, Formula(2, 0, Num(7), 0, kInt1));
    r.add(rid::EOF_, TBody());
    RAZEDuveVavedAR4 book;
    book.LoadFromStream(BuildCompoundFile({{u"Workbook", r.bytes}}).Bytes);
    const TSheet& s = *book.Sheets()[0];
    SCOPED_TRACE(recalcId ? "with RECALCID" : "without RECALCID");
    EXPECT_EQ(s.GetAsString(0, 0), u"");
    EXPECT_EQ(s.GetFormula(0, 0)->NoResult, !recalcId);
    EXPECT_EQ(s.GetAsString(0, 1), u"");
    EXPECT_FALSE(s.GetFormula(0, 1)->NoResult);
    EXPECT_FALSE(s.GetFormula(0, 2)->NoResult);
    // Without RECALCID the list has one entry, 0, for column 0, row 0; the empty STRING of row 1
    // and the number of row 2 stay out.
    EXPECT_EQ(s.FormulasWithoutResult(), recalcId ? std::vector<uint64_t>{} : std::vector<uint64_t>{0});
  }
}

TEST(FormulaRecords, SharedFormulaTokensAreRewrittenPerCell) {
  // Block C6:C8 sharing =B(row+1) written as RefN with row +1, column -1.
  const std::vector<uint8_t> exp = {0x01, 5, 0, 2, 0};
  // Row offset 1; the column word 0xC0FF has -1 in its low byte and both relative flags in its top
  // bits.
  const std::vector<uint8_t> refn = {0x4C, 1, 0, 0xFF, 0xC0};
  TRecords r;
  r.add(rid::BOF, BOF8(0x10));
  // Option bit 0x0008 marks a shared formula, and the token 0x01 names its first cell, row 5,
  // column 2. The SHRFMLA record comes right behind that cell's FORMULA.
  r.add(rid::FORMULA, Formula(5, 2, Num(1), 0x0008, exp));
  {
    TBody sh;
    sh.u16(5).u16(7).u8(2).u8(2).u8(0).u8(3).u16(uint16_t(refn.size()));
    sh.b.insert(sh.b.end(), refn.begin(), refn.end());
    r.add(kSHRFMLA, sh);
  }
  r.add(rid::FORMULA, Formula(6, 2, Num(2), 0x0008, exp));
  r.add(rid::FORMULA, Formula(7, 2, Special(0, 0), 0x0008, exp));
  r.add(kSTRING, TBody().u16(1).u8(0).bytes("t"));
  r.add(rid::EOF_, TBody());
  RAZEDuveVavedAR4 book;
  const TSheet& s = *Read(book, r)->Sheets()[0];
  // Ref (44h) to column 1 and row 6 / 7 / 8, relative bits kept.
  EXPECT_EQ(s.GetFormula(2, 5)->PTGS, (std::vector<uint8_t>{0x44, 6, 0, 0x01, 0xC0}));
  // For row 6: 6 + 1 = 7 and column 2 - 1 = 1, with 0xC0 kept in the high byte. RefN 0x4C becomes
  // Ref 0x44 of the same operand class.
  EXPECT_EQ(s.GetFormula(2, 6)->PTGS, (std::vector<uint8_t>{0x44, 7, 0, 0x01, 0xC0}));
  EXPECT_EQ(s.GetFormula(2, 7)->PTGS, (std::vector<uint8_t>{0x44, 8, 0, 0x01, 0xC0}));
  EXPECT_EQ(s.GetAsFloat(2, 6), 2);
  EXPECT_EQ(s.GetAsString(2, 7), u"t");
}

TEST(FormulaRecords, ArrayFormula) {
  const std::vector<uint8_t> exp = {0x01, 0, 0, 0, 0};
  TBody array;
  // Range A1:B2, then options, four zero bytes and token length 3. C++17 evaluates the chained
  // appends before the iterator argument, so array.b.end() is taken after them and stays valid.
  array.u16(0).u16(1).u8(0).u8(1).u16(0).u32(0).u16(3).b.insert(array.b.end(), kInt1.begin(), kInt1.end());
  TRecords r;
  r.add(rid::BOF, BOF8(0x10));
  r.add(rid::FORMULA, Formula(0, 0, Num(1), 0, exp));
  r.add(kARRAY, array);
  r.add(rid::FORMULA, Formula(0, 1, Num(2), 0, exp));
  r.add(rid::FORMULA, Formula(1, 0, Num(3), 0, exp));
  r.add(rid::FORMULA, Formula(1, 1, Special(0, 0), 0, exp));
  r.add(kSTRING, TBody().u16(1).u8(0).bytes("s"));
  r.add(rid::FORMULA, Formula(3, 3, Num(4), 0, exp));  // outside the array: an ordinary formula
  r.add(rid::FORMULA, Formula(4, 0, Num(1), 0, exp));
  r.add(kARRAY, TBody().u16(4).u16(4).u8(0).u8(1).u16(0).u32(0).u16(0));
  r.add(rid::FORMULA, Formula(4, 1, Special(2, 0x0F), 0, exp));  // error result of an array cell
  r.add(rid::EOF_, TBody());
  RAZEDuveVavedAR4 book;
  const TSheet& s = *Read(book, r)->Sheets()[0];
  EXPECT_EQ(s.GetCellType(0, 0), ctNumberArrayFormula);
  // The top-left cell owns the array and keeps the whole ARRAY body, range and header included;
  // the other cells it covers are children.
  EXPECT_FALSE(s.GetFormula(0, 0)->IsChild);
  EXPECT_EQ(s.GetFormula(0, 0)->Array, array.b);
  EXPECT_EQ(s.GetCellType(1, 0), ctNumberArrayFormula);
  EXPECT_TRUE(s.GetFormula(1, 0)->IsChild);
  EXPECT_EQ(s.GetAsFloat(0, 1), 3);
  EXPECT_EQ(s.GetCellType(1, 1), ctStringArrayFormula);
  EXPECT_EQ(s.GetAsString(1, 1), u"s");
  EXPECT_EQ(s.GetCellType(3, 3), ctNumberFormula);
  EXPECT_EQ(s.GetAsString(1, 4), u"#VALUE!");
  // An error in an array cell has the plain error type, unlike the numbers and texts above with
  // their array types.
  EXPECT_EQ(s.GetCellType(1, 4), ctErrorFormula);
}

// A shared formula is looked up within its own sheet, so a cell of sheet 2 naming row 5, column 2
// finds nothing, though sheet 1 has one there. The offset 0x56 in the last case is where the
// SHRFMLA record starts: 37 bytes of globals, 20 of BOF and 29 of FORMULA, headers included, make
// 86. Changing Read(), BOF8() or Formula() moves it.
TEST(FormulaRecords, Errors) {
  const std::vector<uint8_t> exp = {0x01, 5, 0, 2, 0};
  struct Case {
    const char* name;
    TRecords recs;
    int sheets;
    const char* message;
  } cases[] = {
      {"shared formula of another substream",
       TRecords()
           .add(rid::BOF, BOF8(0x10))
           .add(rid::FORMULA, Formula(5, 2, Num(1), 8, exp))
           .add(kSHRFMLA, TBody().u16(5).u16(7).u8(2).u8(2).u16(0).u16(3).bytes("\x1E\x01\x00"))
           .add(rid::EOF_, TBody())
           .add(rid::BOF, BOF8(0x10))
           .add(rid::FORMULA, Formula(6, 27, Num(1), 8, exp)),
       2, "Fixup error in shared formula at C=27,R=6 (AB7)"},
      {"unknown token",
       TRecords()
           .add(rid::BOF, BOF8(0x10))
           .add(rid::FORMULA, Formula(5, 2, Num(1), 8, exp))
           .add(kSHRFMLA, TBody().u16(5).u16(7).u8(2).u8(2).u16(0).u16(1).u8(0x30)),
       1, "Unknown ptg[30] in Shared Formula"},
      {"SHRFMLA after a text result",
       TRecords()
           .add(rid::BOF, BOF8(0x10))
           .add(rid::FORMULA, Formula(5, 2, Special(0, 0), 0, kInt1))
           .add(kSHRFMLA, TBody().u16(5).u16(7).u8(2).u8(2).u16(0).u16(0)),
       1, "00BC Offs: 00000056\rUnxepected SHRFMLA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string err = ErrorOf(c.recs, c.sheets);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

TEST(FormulaRecords, CopiedTokensStayWithinABudget) {
  // One shared formula of 8,001 token bytes covering 20,000 cells: copying
  // the tokens into every cell would take 160 MB from a file of 0.6 MB.
  // The copies stop at the budget the file size allows; every cell keeps its
  // cached result.
  constexpr uint16_t kRows = 20000;
  const std::vector<uint8_t> exp = {0x01, 0, 0, 0, 0};
  std::vector<uint8_t> tokens;
  for (int i = 0; i < 2667; ++i) tokens.insert(tokens.end(), kInt1.begin(), kInt1.end());
  TRecords r;
  r.add(rid::BOF, BOF8(0x10));
  r.add(rid::FORMULA, Formula(0, 0, Num(0), 0x0008, exp));
  TBody sh;
  sh.u16(0).u16(kRows - 1).u8(0).u8(0).u8(0).u8(kRows / 256).u16(uint16_t(tokens.size()));
  sh.b.insert(sh.b.end(), tokens.begin(), tokens.end());
  r.add(kSHRFMLA, sh);
  for (uint16_t row = 1; row < kRows; ++row) r.add(rid::FORMULA, Formula(row, 0, Num(row), 0x0008, exp));
  r.add(rid::EOF_, TBody());
  RAZEDuveVavedAR4 book;
  const TSheet& s = *Read(book, r)->Sheets()[0];
  size_t kept = 0;
  for (uint16_t row = 0; row < kRows; ++row) {
    ASSERT_EQ(s.GetAsFloat(0, row), row);
    kept += s.GetFormula(0, row)->PTGS.size();
  }
  // The first cell has its full copy, the last one none. The limit of 80 MiB, 83,886,080 bytes,
  // leaves room for at most 10,484 of the 20,000 copies.
  EXPECT_EQ(s.GetFormula(0, 0)->PTGS, tokens);
  EXPECT_TRUE(s.GetFormula(0, kRows - 1)->PTGS.empty());
  EXPECT_LT(kept, size_t(80) << 20);
}
