// Formula cells, format records, names and settings records of the .xls
// reader, on record streams built in memory.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <tuple>

#include "biff/ptg_size.h"
#include "biff/record_ids.h"
#include "biff/xls_read.h"
#include "tests/biff_builder.h"
#include "tests/cfb_builder.h"
#include "workbook/codepage.h"
#include "workbook/mapped_file.h"
#include "workbook/palette.h"
#include "workbook/unicode.h"
#include "workbook/workbook.h"

namespace {

// Body of a BIFF8 BOF: version 0600h, the substream type (0005h for the globals, 0010h for a
// worksheet), then build, year and two 32-bit fields, 16 bytes in all.
TBody BOF8(uint16_t type) { return TBody().u16(0x0600).u16(type).u16(0x18AF).u16(1997).u32(0x80C9).u32(0x0106); }
// The version word 0500h marks the stream as BIFF5, whose texts carry no option byte and are
// stored in the workbook's code page.
TBody BOF5(uint16_t type) { return TBody().u16(0x0500).u16(type).u16(0x0DBB).u16(1993).u32(0).u32(0); }

// A BIFF8 workbook with one sheet "S"; globals and sheet records in between.
std::vector<uint8_t> Book8(const TRecords& globals, const TRecords& sheet) {
  TRecords r;
  r.add(rid::BOF, BOF8(0x0005));
  r.bytes.insert(r.bytes.end(), globals.bytes.begin(), globals.bytes.end());
  // Position 0, visible, type worksheet, a name of one character with option byte 0 (8-bit
  // characters). The position is not the sheet's real offset, so these books load only if
  // substreams are matched to BOUNDSHEET entries by their order.
  r.add(rid::BOUNDSHEET, TBody().u32(0).u8(0).u8(0).u8(1).u8(0).bytes("S"));
  r.add(rid::EOF_, TBody());
  r.add(rid::BOF, BOF8(0x0010));
  r.bytes.insert(r.bytes.end(), sheet.bytes.begin(), sheet.bytes.end());
  r.add(rid::EOF_, TBody());
  return BuildCompoundFile({{u"Workbook", r.bytes}}).Bytes;
}

// The BIFF5 twin of Book8: the stream is called Book instead of Workbook, and the sheet name
// follows its length byte directly, without an option byte.
std::vector<uint8_t> Book5(const TRecords& globals, const TRecords& sheet) {
  TRecords r;
  r.add(rid::BOF, BOF5(0x0005));
  r.bytes.insert(r.bytes.end(), globals.bytes.begin(), globals.bytes.end());
  r.add(rid::BOUNDSHEET, TBody().u32(0).u8(0).u8(0).u8(1).bytes("S"));
  r.add(rid::EOF_, TBody());
  r.add(rid::BOF, BOF5(0x0010));
  r.bytes.insert(r.bytes.end(), sheet.bytes.begin(), sheet.bytes.end());
  r.add(rid::EOF_, TBody());
  return BuildCompoundFile({{u"Book", r.bytes}}).Bytes;
}

// FORMULA of BIFF5/BIFF8: the cached result as 8 bytes, then the tokens.
TBody Formula(uint16_t row, uint16_t col, std::vector<uint8_t> result, std::vector<uint8_t> tokens,
              uint16_t options = 0) {
  TBody b;
  // Row, column and XF index 15 come first. The result has to be exactly 8 bytes, as Num and
  // Special make it, because nothing here pads or cuts it and the fields behind it would shift.
  b.u16(row).u16(col).u16(15);
  b.b.insert(b.b.end(), result.begin(), result.end());
  b.u16(options).u32(0).u16(uint16_t(tokens.size()));
  b.b.insert(b.b.end(), tokens.begin(), tokens.end());
  return b;
}
// A numeric result is simply the 8 bytes of the double.
std::vector<uint8_t> Num(double d) { return TBody().f64(d).b; }
// A result that is not a number has FFFFh in its last two bytes, where a double would then be a
// NaN. The first byte is the kind: 0 text in a STRING record that follows, 1 boolean, 2 error, 3
// empty text. The third byte holds the boolean or the error code.
std::vector<uint8_t> Special(uint8_t kind, uint8_t value = 0) { return {kind, 0, value, 0, 0, 0, 0xFF, 0xFF}; }
const std::vector<uint8_t> kTokens = {0x1E, 0x01, 0x00};  // Int 1

// Takes the column before the row, like the sheet's own getters, while the record builders take
// the row first; Formula(7, 0, ...) is read back as Text(sh, 0, 7).
std::string Text(const TSheet& s, int col, int row) { return WideToUtf8(s.GetAsString(col, row)); }

// An empty return means the read succeeded. Exceptions other than EXLSError are not caught and
// fail the test that called.
std::string ReadError(const std::vector<uint8_t>& file) {
  try {
    RAZEDuveVavedAR4 book;
    book.LoadFromStream(file);
  } catch (const EXLSError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(XLSFormula, CachedResults) {
  TRecords s;
  s.add(rid::FORMULA, Formula(0, 0, Num(2.5), kTokens));
  s.add(rid::FORMULA, Formula(1, 0, Special(1, 1), kTokens));
  // Error code 07h is #DIV/0!.
  s.add(rid::FORMULA, Formula(2, 0, Special(2, 0x07), kTokens));
  s.add(rid::FORMULA, Formula(3, 0, Special(3), kTokens));
  s.add(rid::FORMULA, Formula(4, 0, Special(0), kTokens));
  // Two characters with option byte 1, so each takes two bytes.
  s.add(rid::STRING, TBody().u16(2).u8(1).wide(u"\u5f20\u4f1f"));
  s.add(rid::FORMULA, Formula(5, 0, Special(0), kTokens));
  // Option byte 0 stores one byte per character, the low byte of its UTF-16 code: E9h becomes
  // U+00E9, é, whatever the code page.
  s.add(rid::STRING, TBody().u16(2).u8(0).bytes("\xE9x"));
  s.add(rid::FORMULA, Formula(7, 0, Num(3), {}));          // no tokens: no cell
  // A long text result goes on in CONTINUE records, each with its own option byte.
  s.add(rid::FORMULA, Formula(8, 0, Special(0), kTokens));
  // The count of 5 covers the whole text, not this record's part: 2 characters here, 1 in the
  // first CONTINUE and 2 in the second.
  s.add(rid::STRING, TBody().u16(5).u8(0).bytes("ab"));
  s.add(rid::CONTINUE, TBody().u8(1).wide(u"\u4e2d"));
  s.add(rid::CONTINUE, TBody().u8(0).bytes("cd"));
  // A data table's TABLE record stands between the FORMULA and its STRING.
  s.add(rid::FORMULA, Formula(9, 0, Special(0), {0x02, 9, 0, 0, 0}));
  s.add(rid::TABLE, TBody().u16(9).u16(9).u8(0).u8(0).zeros(10));
  s.add(rid::STRING, TBody().u16(1).u8(0).bytes("t"));
  RAZEDuveVavedAR4 book;
  book.LoadFromStream(Book8({}, s));
  const TSheet& sh = *book.Sheets()[0];
  // Row 6 has no record at all and row 7 has a FORMULA without tokens; both have to come out as no
  // cell, not as an empty one.
  struct Case {
    int row;
    TCellType type;
    std::string text;
  } cases[] = {
      {0, ctNumberFormula, "2.5"},   {1, ctBooleanFormula, "TRUE"},     {2, ctErrorFormula, "#DIV/0!"},
      {3, ctStringFormula, ""},      {4, ctStringFormula, "张伟"},      {5, ctStringFormula, "éx"},
      {6, ctNone, ""},               {7, ctNone, ""},                   {8, ctStringFormula, "ab中cd"},
      {9, ctStringFormula, "t"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sh.GetCellType(0, c.row), c.type) << "row " << c.row;
    EXPECT_EQ(Text(sh, 0, c.row), c.text) << "row " << c.row;
  }
  // PTGS holds the token bytes alone, without the length word that stands before them in the
  // record.
  EXPECT_EQ(sh.GetFormula(0, 0)->PTGS, kTokens);
  // Passing over TABLE on the way to the STRING must not lose it: the sheet keeps the record.
  EXPECT_GE(sh.FRecords.FindRecord(rid::TABLE), 0);
}

// A text result whose characters the file does not hold is a damaged
// record, never an empty text.
TEST(XLSFormula, TextResultsCutShortAreReadErrors) {
  const std::vector<uint8_t> exp = {0x01, 0, 0, 0, 0};  // Exp to A1
  // An ARRAY over A1:A2: rows 0 to 1, columns 0 to 0, options, four more bytes, then the token
  // length 3 and the token Int 1.
  const TBody array = TBody().u16(0).u16(1).u8(0).u8(0).u16(0).u32(0).u16(3).u8(0x1E).u16(1);
  struct Case {
    const char* name;
    TRecords sheet;
    const char* message;
  } cases[] = {
      {"no STRING after the formula",
       TRecords().add(rid::FORMULA, Formula(0, 0, Special(0), kTokens)).add(rid::NUMBER,
                                                                              TBody().u16(1).u16(0).u16(15).f64(1)),
       "STRING record is missing after a FORMULA with a text result"},
      {"no STRING before the sheet's end", TRecords().add(rid::FORMULA, Formula(0, 0, Special(0), kTokens)),
       "STRING record is missing after a FORMULA with a text result"},
      {"no STRING after a data table's TABLE",
       TRecords().add(rid::FORMULA, Formula(0, 0, Special(0), {0x02, 0, 0, 0, 0}))
           .add(rid::TABLE, TBody().u16(0).u16(0).u8(0).u8(0).zeros(10)),
       "STRING record is missing after a FORMULA with a text result"},
      {"no STRING after an array formula's cell",
       TRecords().add(rid::FORMULA, Formula(0, 0, Special(0), exp)).add(rid::ARRAY, array),
       "STRING record is missing after a FORMULA with a text result"},
      {"STRING without its characters",
       TRecords().add(rid::FORMULA, Formula(0, 0, Special(0), kTokens)).add(rid::STRING, TBody().u16(11)),
       "Unexpected end of data"},
      {"STRING with fewer characters",
       TRecords().add(rid::FORMULA, Formula(0, 0, Special(0), kTokens))
           .add(rid::STRING, TBody().u16(11).u8(0).bytes("1380013")),
       "Unexpected end of data"},
      {"STRING continued with fewer characters",
       TRecords().add(rid::FORMULA, Formula(0, 0, Special(0), kTokens))
           .add(rid::STRING, TBody().u16(11).u8(0).bytes("1380013"))
           .add(rid::CONTINUE, TBody().u8(0).bytes("80")),
       "Unexpected end of data"},
  };
  // The last two cases state 11 characters. One holds 7, the other 7 in the STRING and 2 in its
  // CONTINUE, so 9 in all; a continuation does not excuse a text that is still short.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string err = ReadError(Book8({}, c.sheet));
    // The message starts with the place of the failing record; the cause follows after a carriage
    // return, which the next check includes so that it matches the start of the cause.
    EXPECT_EQ(err.rfind("Error on reading record # ", 0), 0u) << err;
    EXPECT_NE(err.find(std::string("\r") + c.message), std::string::npos) << err;
  }
}

TEST(XLSFormula, SharedFormulaCellsGetTheirOwnReferences) {
  // Block C6:C8 sharing "=<one row down, one column left>": RefN with row
  // offset +1 and column offset -1, both relative.
  const std::vector<uint8_t> shared = {0x2C, 0x01, 0x00, 0xFF, 0xC0};
  // The Exp token holds the row and column of the block's first cell, here 5 and 2. The cells of
  // the block carry this same token, and the real formula comes from the SHRFMLA record.
  const std::vector<uint8_t> exp = {0x01, 5, 0, 2, 0};  // Exp to C6
  TRecords s;
  // Option bit 0008h marks the cell as part of a shared formula. The SHRFMLA comes right after
  // this first cell, so the block is defined only once its first user has been read.
  s.add(rid::FORMULA, Formula(5, 2, Num(1), exp, 0x0008));
  TBody shr;
  // Rows 5 to 7, columns 2 to 2, a spare byte, the count of 3 cells, then the length of the shared
  // tokens.
  shr.u16(5).u16(7).u8(2).u8(2).u8(0).u8(3).u16(uint16_t(shared.size()));
  shr.b.insert(shr.b.end(), shared.begin(), shared.end());
  s.add(rid::SHRFMLA, shr);
  // A later cell of the block has its STRING directly behind it, with no SHRFMLA between, and
  // still has to get both its text and the shared tokens.
  s.add(rid::FORMULA, Formula(6, 2, Special(0), exp, 0x0008));
  s.add(rid::STRING, TBody().u16(1).u8(0).bytes("x"));
  s.add(rid::FORMULA, Formula(7, 2, Num(3), exp, 0x0008));
  RAZEDuveVavedAR4 book;
  book.LoadFromStream(Book8({}, s));
  const TSheet& sh = *book.Sheets()[0];
  EXPECT_EQ(Text(sh, 2, 5), "1");
  EXPECT_EQ(Text(sh, 2, 6), "x");
  EXPECT_EQ(Text(sh, 2, 7), "3");
  // C6 refers to B7: Ref, row 6, column 1 with both relative bits.
  EXPECT_EQ(sh.GetFormula(2, 5)->PTGS, (std::vector<uint8_t>{0x24, 6, 0, 1, 0xC0}));
  // C8 is row 7, column 2, so the offsets +1 and -1 give row 8, column 1, which is B8.
  EXPECT_EQ(sh.GetFormula(2, 7)->PTGS, (std::vector<uint8_t>{0x24, 8, 0, 1, 0xC0}));
  // Turning RefN into Ref keeps the token at 5 bytes, so the size stays that of the shared tokens.
  EXPECT_EQ(sh.GetFormula(2, 7)->FmlaSize, 5u);

  // Blocks that overlap: A2:A6 shares Int 1; A4:B4, written inside it,
  // shares Int 2. A cell belongs to the block its Exp token starts.
  auto shrfmla = [](uint16_t r1, uint16_t r2, uint8_t c1, uint8_t c2, uint8_t value) {
    return TBody().u16(r1).u16(r2).u8(c1).u8(c2).u8(0).u8(1).u16(3).u8(0x1E).u16(value);
  };
  // Exp tokens naming A2 (row 1, column 0) and A4 (row 3, column 0), the first cells of the two
  // blocks.
  const std::vector<uint8_t> exp_a2 = {0x01, 1, 0, 0, 0}, exp_a4 = {0x01, 3, 0, 0, 0};
  TRecords o;
  o.add(rid::FORMULA, Formula(1, 0, Num(1), exp_a2, 0x0008));
  o.add(rid::SHRFMLA, shrfmla(1, 5, 0, 0, 1));
  // A4 lies inside the ranges of both blocks. A search by range alone could give it Int 1; its
  // token names A4 and so gives Int 2.
  o.add(rid::FORMULA, Formula(3, 0, Num(2), exp_a4, 0x0008));
  o.add(rid::SHRFMLA, shrfmla(3, 3, 0, 1, 2));
  o.add(rid::FORMULA, Formula(3, 1, Num(2), exp_a4, 0x0008));
  // A5 comes after the second block was defined but names A2, so taking the latest block would be
  // wrong here.
  o.add(rid::FORMULA, Formula(4, 0, Num(1), exp_a2, 0x0008));
  RAZEDuveVavedAR4 overlap;
  overlap.LoadFromStream(Book8({}, o));
  const TSheet& os = *overlap.Sheets()[0];
  // Each tuple is column, row and the operand expected in the Int token: A2 gives 1, A4 and B4
  // give 2, A5 gives 1.
  for (auto [col, row, value] : {std::tuple{0, 1, 1}, {0, 3, 2}, {1, 3, 2}, {0, 4, 1}})
    EXPECT_EQ(os.GetFormula(col, row)->PTGS, (std::vector<uint8_t>{0x1E, uint8_t(value), 0})) << col << "," << row;

  // A shared cell whose block was never defined in this substream.
  TRecords bad;
  // The same Exp token as above, but with no SHRFMLA anywhere. The message gives column and row
  // counted from zero and then the cell's name.
  bad.add(rid::FORMULA, Formula(5, 2, Num(1), exp, 0x0008));
  EXPECT_NE(ReadError(Book8({}, bad)).find("\rFixup error in shared formula at C=2,R=5 (C6)"), std::string::npos);
  // A text result followed by a SHRFMLA it does not own.
  TRecords stray;
  // The tokens are a plain Int 1, not an Exp, so this formula asks for no shared block, and the
  // SHRFMLA behind it is an error instead of being skipped in the search for a STRING.
  stray.add(rid::FORMULA, Formula(0, 0, Special(0), kTokens));
  stray.add(rid::SHRFMLA, shr);
  EXPECT_NE(ReadError(Book8({}, stray)).find("\rUnxepected SHRFMLA"), std::string::npos);
}

// FixupSharedFormula rewrites tokens in place for the cell at col, row. RefN and AreaN become Ref
// and Area, 8 less in the token byte (4Ch to 44h, 2Dh to 25h), which leaves the class bits alone.
// A relative part gets the cell's position added, an absolute one stays.
TEST(XLSFormula, SharedFormulaFixup) {
  // For the cell at column 5, row 10: in the first case row +2 gives 12 and the absolute column 3
  // stays. In the second, rows +0 and +1 give 10 and 11, columns -1 and 0 give 4 and 5. In BIFF5
  // the flags sit in the row word, so C001h becomes C00Bh.
  struct Case {
    bool biff8;
    std::vector<uint8_t> in, out;
    uint16_t col, row;
  } cases[] = {
      // BIFF8 RefN, absolute column 3, relative row +2.
      {true, {0x4C, 2, 0, 3, 0x80}, {0x44, 12, 0, 3, 0x80}, 5, 10},
      // BIFF8 AreaN rows +0..+1, columns -1..0, relative; then an operator.
      {true, {0x2D, 0, 0, 1, 0, 0xFF, 0xC0, 0, 0xC0, 0x03}, {0x25, 10, 0, 11, 0, 4, 0xC0, 5, 0xC0, 0x03}, 5, 10},
      // BIFF5 RefN: relative row +1 in the row word, relative column +2.
      {false, {0x2C, 1, 0xC0, 2}, {0x24, 11, 0xC0, 7}, 5, 10},
      // Other tokens are passed over: Str, then a Ref that stays.
      {true, {0x17, 2, 0, 'a', 'b', 0x24, 1, 0, 1, 0}, {0x17, 2, 0, 'a', 'b', 0x24, 1, 0, 1, 0}, 5, 10},
      // Operators whose low five bits match RefN (0Ch, GE) and AreaN (0Dh, GT)
      // are one byte and stay.
      {true, {0x1E, 1, 0, 0x1E, 2, 0, 0x0C}, {0x1E, 1, 0, 0x1E, 2, 0, 0x0C}, 5, 10},
      {false, {0x1E, 1, 0, 0x1E, 2, 0, 0x0D, 0x1E, 3, 0, 0x0C}, {0x1E, 1, 0, 0x1E, 2, 0, 0x0D, 0x1E, 3, 0, 0x0C}, 5, 10},
  };
  for (auto& c : cases) {
    FixupSharedFormula(c.biff8, c.in, c.col, c.row);
    EXPECT_EQ(c.in, c.out);
  }
  // The operator 03h takes one byte and is passed over; 18h has no known size, so the walk cannot
  // find the next token and has to stop. The message gives the token in hexadecimal.
  std::vector<uint8_t> unknown = {0x03, 0x18, 0};
  EXPECT_THROW(
      {
        try {
          FixupSharedFormula(true, unknown, 0, 0);
        } catch (const EXLSError& e) {
          // The text is checked here and the exception thrown on, so that EXPECT_THROW can still
          // check its type.
          EXPECT_STREQ(e.what(), "Unknown ptg[18] in Shared Formula");
          throw;
        }
      },
      EXLSError);
}

TEST(XLSFormula, ArrayFormulas) {
  // A 2x2 array formula over A1:B2: the first cell carries the ARRAY record.
  const std::vector<uint8_t> exp = {0x01, 0, 0, 0, 0};
  // Rows 0 to 1, columns 0 to 1, options, four more bytes, then 3 bytes of tokens: Int 7.
  const TBody array = TBody().u16(0).u16(1).u8(0).u8(1).u16(0).u32(0).u16(3).u8(0x1E).u16(7);
  TRecords s;
  s.add(rid::FORMULA, Formula(0, 0, Num(7), exp));
  s.add(rid::ARRAY, array);
  // B1 names A1 in its Exp token and has no ARRAY of its own. Its text result still needs a STRING
  // behind it.
  s.add(rid::FORMULA, Formula(0, 1, Special(0), exp));
  s.add(rid::STRING, TBody().u16(1).u8(0).bytes("s"));
  // Kind 2 with code 2Ah is the error #N/A.
  s.add(rid::FORMULA, Formula(1, 0, Special(2, 0x2A), exp));
  s.add(rid::FORMULA, Formula(1, 1, Special(1, 0), exp));
  s.add(rid::FORMULA, Formula(2, 0, Num(9), exp));  // outside the array: an ordinary formula
  RAZEDuveVavedAR4 book;
  book.LoadFromStream(Book8({}, s));
  const TSheet& sh = *book.Sheets()[0];
  EXPECT_EQ(sh.GetCellType(0, 0), ctNumberArrayFormula);
  // The cell that carries the ARRAY is the parent; the others are children that give the same
  // array body, range included.
  EXPECT_FALSE(sh.GetFormula(0, 0)->IsChild);
  EXPECT_EQ(sh.GetFormula(0, 0)->Array, array.b);
  EXPECT_EQ(sh.GetCellType(1, 0), ctStringArrayFormula);
  EXPECT_TRUE(sh.GetFormula(1, 0)->IsChild);
  EXPECT_EQ(sh.GetFormula(1, 0)->Array, array.b);
  EXPECT_EQ(Text(sh, 1, 0), "s");
  // Boolean and error results of array cells show as their texts.
  EXPECT_EQ(Text(sh, 0, 1), "#N/A");
  EXPECT_EQ(Text(sh, 1, 1), "FALSE");
  EXPECT_EQ(sh.GetCellType(0, 2), ctNumberFormula);
  EXPECT_EQ(Text(sh, 0, 2), "9");
}

TEST(XLSFormats, FormatXfPaletteStyle) {
  TRecords g;
  g.add(rid::FORMAT, TBody().u16(164).u16(3).u8(0).bytes("0.0"));
  g.add(rid::FORMAT, TBody().u16(165).u16(2).u8(1).wide(u"@\u5143"));
  g.add(rid::FORMAT, TBody().u16(0).u16(1).u8(0).bytes("G"));
  // An XF body of 20 bytes: font 0, the number format index, an options word, alignment, then 12
  // bytes left zero.
  auto xf = [](uint16_t numfmt) { return TBody().u16(0).u16(numfmt).u16(1).u16(0x20).zeros(12); };
  g.add(rid::XF, xf(164));
  g.add(rid::XF, xf(200));  // no FORMAT 200: read as General
  g.add(rid::XF, xf(14));
  // Sixty colours, more than the 56 that palette indexes 8 to 63 take, so that the entries past
  // that range are covered too.
  TBody palette = TBody().u16(60);
  for (uint32_t i = 0; i < 60; ++i) palette.u32(0x010203 + i);
  g.add(rid::PALETTE, palette);
  // The high bit of the first word marks a built-in style: its number and outline level make the
  // record 4 bytes.
  g.add(rid::STYLE, TBody().u16(0x8000).u8(0).u8(0xFF));
  // A style with a name: 2 bytes of XF index, 2 of length, 1 option byte and 2 characters make 7.
  // The four bytes behind the name are dropped, as the size check below shows.
  g.add(rid::STYLE, TBody().u16(0x0010).u16(2).u8(0).bytes("Ab").bytes("junk"));
  RAZEDuveVavedAR4 book;
  book.LoadFromStream(Book8(g, {}));
  TCellFormats& f = book.Formats();
  ASSERT_EQ(f.Count(), 3);
  EXPECT_EQ(WideToUtf8(f[0]->NumberFormat()), "0.0");
  EXPECT_EQ(f[1]->NumberFormatIndex(), 0);
  EXPECT_EQ(f[2]->NumberFormatIndex(), 14);
  EXPECT_EQ(f.FNumberFormats.Count(), 61);
  // GetItems looks a format up by its index, not its position: 165 lies beyond the count of 61.
  EXPECT_EQ(WideToUtf8(f.FNumberFormats.GetItems(165)->FValue), "@元");
  EXPECT_EQ(WideToUtf8(f.FNumberFormats.GetItems(0)->FValue), "G");
  // Record entries start at palette index 8, so index 64 shows entry 64 - 8 = 56.
  EXPECT_EQ(GetPaletteColor(8), 0x010203u);
  EXPECT_EQ(GetPaletteColor(64), 0x010203u + 56);
  ASSERT_EQ(book.Styles().Count(), 2);
  EXPECT_EQ(book.Styles()[0].size(), 4u);
  EXPECT_EQ(book.Styles()[1].size(), 7u);
  EXPECT_GE(book.Records().FindRecord(rid::PALETTE), 0);
  // The colours are read through a free function and are not held by the book, so they would stay
  // changed for the tests that follow.
  ResetPalette();
}

TEST(XLSFormats, BIFF5XfAndCodePage) {
  TRecords g;
  g.add(rid::CODEPAGE, TBody().u16(936));
  // In BIFF5 the length counts bytes: two for 元 in code page 936 and three for 0.0 make 5. The
  // literal is split because the hex escape would otherwise take in the digit 0.
  g.add(rid::FORMAT, TBody().u16(164).u8(5).bytes("\xD4\xAA" "0.0"));
  // Alignment word: orientation 2 (bits 8-9) gives rotation 90.
  g.add(rid::XF, TBody().u16(0).u16(164).u16(1).u16(0x0200).zeros(8));
  TRecords s;
  // Four bytes of code page 936 for two characters, again with no option byte before them.
  s.add(rid::LABEL, TBody().u16(0).u16(0).u16(15).u16(4).bytes("\xD5\xC5\xCE\xB0"));
  s.add(rid::FORMULA, Formula(1, 0, Special(0), kTokens));
  s.add(rid::STRING, TBody().u16(2).bytes("\xC0\xEE"));
  // A text result continued in a CONTINUE record, split inside a character.
  s.add(rid::FORMULA, Formula(2, 0, Special(0), kTokens));
  // CEh is the first half of 伟 and its second half, B0h, opens the CONTINUE. The pieces have to be
  // joined before they are decoded, or both halves would be lost.
  s.add(rid::STRING, TBody().u16(4).bytes("\xD5\xC5\xCE"));
  s.add(rid::CONTINUE, TBody().bytes("\xB0"));
  RAZEDuveVavedAR4 book;
  book.LoadFromStream(Book5(g, s));
  EXPECT_EQ(book.Formats()[0]->Rotation(), 90);
  EXPECT_EQ(WideToUtf8(book.Formats()[0]->NumberFormat()), "元0.0");
  EXPECT_EQ(Text(*book.Sheets()[0], 0, 0), "张伟");
  EXPECT_EQ(Text(*book.Sheets()[0], 0, 1), "李");
  EXPECT_EQ(Text(*book.Sheets()[0], 0, 2), "张伟");
  EXPECT_EQ(book.Records().CODEPAGE(), 936);
}

TEST(XLSNames, NamesAndExternalReferences) {
  TRecords g;
  // Print area of the first sheet: built-in name 06h, an Area3d definition.
  g.add(rid::NAME, TBody().u16(0x0020).u8(0).u8(1).u16(11).u16(0).u16(1).u32(0).u8(0).u8(0x06)
                       .u8(0x3B).u16(0).u16(0).u16(9).u16(0).u16(3));
  // A name whose definition is an Array token with a 2x1 constant: a number
  // and a two-character text.
  g.add(rid::NAME, TBody().u16(0).u8(0).u8(1).u16(8).u16(0).u16(0).u8(0).u8(4).u8(0).u8(0).u8(0).bytes("k")
                       .u8(0x20).zeros(7).u8(1).u16(0).u8(1).f64(1).u8(2).u16(2).u8(0).bytes("ab")
                       .u8(0).bytes("Note"));
  // The value 0401h in place of a name marks the workbook's own SUPBOOK. It lists no sheet names,
  // so its Count is 0 although the record states one sheet.
  g.add(rid::SUPBOOK, TBody().u16(1).u16(0x0401));
  g.add(rid::SUPBOOK, TBody().u16(1).u16(3).u8(0).bytes("x.x").u16(2).u8(0).bytes("S1"));
  // Belongs to the SUPBOOK read just before it. The definition is 2 bytes long and is kept as it
  // is, although 1Eh alone would begin a 3-byte Int token.
  g.add(rid::EXTERNNAME, TBody().u16(0).u32(0).u8(1).u8(0).bytes("n").u16(2).u8(0x1E).u8(1));
  g.add(rid::EXTERNSHEET, TBody().u16(2).u16(0).u16(0).u16(0).u16(1).u16(0).u16(0));
  // FFFEh is -2 as a signed word, and two CRN records follow: the count is its size without the
  // sign. The second word picks sheet 0 of the latest SUPBOOK.
  g.add(rid::XCT, TBody().u16(0xFFFE).u16(0));
  // The last column comes before the first: columns 0 to 1 of row 4, each value a type byte and a
  // double.
  g.add(rid::CRN, TBody().u8(1).u8(0).u16(4).u8(1).f64(2).u8(1).f64(3));
  g.add(rid::CRN, TBody().u8(0).u8(0).u16(5).u8(1).f64(4));
  RAZEDuveVavedAR4 book;
  book.LoadFromStream(Book8(g, {}));
  TInternalNames& names = book.FormulaHandler().InternalNames();
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names[0]->BuiltInName(), bnPrintArea);
  EXPECT_TRUE(names[0]->FNameOptions & noBuiltIn);
  // The record counts sheets from 1 here, and 0 in the second name ties it to no sheet.
  EXPECT_EQ(names[0]->FSheetIndex, 1);
  EXPECT_TRUE(names[0]->NameIsArea());
  EXPECT_EQ(WideToUtf8(names[1]->Name()), "k");
  // The record states 8 bytes, which is the Array token alone. Its constant lies behind: 3 bytes
  // of dimensions, 9 for the number (type and double) and 6 for the text (type, length, option
  // byte, two characters). These have to be measured to find where the description starts.
  EXPECT_EQ(names[1]->FNameDef.size(), 8u + 3 + 9 + 6);
  EXPECT_EQ(WideToUtf8(names[1]->FDescription), "Note");
  TExternalNames& ext = book.FormulaHandler().ExternalNames();
  ASSERT_EQ(ext.FSupBooks.size(), 2u);
  EXPECT_EQ(ext.FSupBooks[0].FEncoded, 0x0401);
  EXPECT_EQ(ext.FSupBooks[0].Count(), 0);
  EXPECT_EQ(EncodedNameText(ext.FSupBooks[1].FSheets[0].FName), u"S1");
  EXPECT_EQ(ext.FSupBooks[1].FExtNames.size(), 1u);
  EXPECT_EQ(ext.FSupBooks[1].FExtNames[0].FNameDef, (std::vector<uint8_t>{0x1E, 1}));
  EXPECT_EQ(ext.FExtSheets.size(), 2u);
  ASSERT_EQ(ext.FSupBooks[1].FSheets[0].FCRN.size(), 2u);
  EXPECT_EQ(ext.FSupBooks[1].FSheets[0].FCRN[0].FRow, 4);
  // Two values of 9 bytes each, kept undecoded.
  EXPECT_EQ(ext.FSupBooks[1].FSheets[0].FCRN[0].FValues.size(), 18u);

  struct Bad {
    TRecords records;
    const char* message;
  };
  // Three ways for external values to go wrong: the workbook's own SUPBOOK has no sheet 0 to put
  // them in, there is no SUPBOOK at all, or another record stands where the XCT promised a CRN.
  Bad bad[3];
  bad[0].records.add(rid::SUPBOOK, TBody().u16(1).u16(0x0401));
  bad[0].records.add(rid::XCT, TBody().u16(1).u16(0));
  bad[0].records.add(rid::CRN, TBody().u8(0).u8(0).u16(0));
  bad[0].message = "\rInvalid SUPBOOK Sheet Index";
  bad[1].records.add(rid::XCT, TBody().u16(1).u16(0));
  bad[1].records.add(rid::CRN, TBody().u8(0).u8(0).u16(0));
  bad[1].message = "\rNo SUPBOOK for CRN";
  bad[2].records.add(rid::XCT, TBody().u16(1).u16(0));
  bad[2].records.add(rid::CODEPAGE, TBody().u16(1200));
  bad[2].message = "\rCRN record missing";
  for (const auto& b : bad)
    EXPECT_NE(ReadError(Book8(b.records, {})).find(b.message), std::string::npos) << b.message;
}

TEST(XLSSettings, SheetSettingsAndDefaultRecords) {
  TRecords g;
  // This BIFF5 record is 1 + 3 + 28 = 32 bytes long; the book is expected to keep it at 112 bytes,
  // with the same user name.
  g.add(rid::WRITEACCESS, TBody().u8(3).bytes("bob").zeros(28));
  TRecords s;
  s.add(rid::DIMENSIONS, TBody().u16(0).u16(5).u16(0).u16(3).u16(0));
  s.add(rid::PROTECT, TBody().u32(1));  // 4 bytes, after the template PROTECT was merged
  // A body of 10 bytes here, which the sheet keeps as 18.
  s.add(rid::WINDOW2, TBody().u16(0x06BE).u16(0).u16(0).u32(0));
  s.add(rid::PANE, TBody().u16(1).u16(2).u16(2).u16(1).u8(3));
  s.add(rid::SELECTION, TBody().u8(3).u16(4).u16(1).u16(0).u16(1).u16(4).u16(4).u8(1).u8(1));
  s.add(rid::SELECTION, TBody().u8(1).u16(0).u16(0).u16(0).u16(0));
  s.add(rid::MERGEDCELLS, TBody().u16(1).u16(1).u16(2).u16(0).u16(3));
  s.add(rid::HEADER, TBody().u8(2).bytes("\xB1\xED"));
  s.add(rid::COLINFO, TBody().u16(0).u16(2).u16(3000).u16(15).u16(0).u16(0));
  s.add(rid::NOTE, TBody().zeros(12));  // not loaded, not kept
  RAZEDuveVavedAR4 book;
  book.LoadFromStream(Book5(g, s));
  const TSheet& sh = *book.Sheets()[0];
  EXPECT_EQ(sh.FRecords.PROTECT(), 1);
  const TSheetObjects& o = sh.FObjects;
  // PANE itself does not say that the panes are frozen; that is bit 0008h of the WINDOW2 options,
  // which 06BEh has set.
  EXPECT_EQ(o.FPane.PaneType, ptFrozen);
  EXPECT_EQ(o.FPane.Selections.size(), 2u);
  // Both SELECTION records are kept with the pane, but the selected area is that of pane 3, the
  // active one; the record for pane 1 comes later, has no areas and must not replace it.
  ASSERT_EQ(o.FSelectedAreas.Areas.size(), 1u);
  EXPECT_EQ(o.FSelectedAreas.ActiveRow, 4u);
  ASSERT_EQ(o.FMergedCells.size(), 1u);
  EXPECT_EQ(o.FMergedCells[0].Col2, 3u);
  EXPECT_EQ(WideToUtf8(o.FPrintSettings.FHeader), "表");  // CODEPAGE absent: the ANSI code page (936)
  ASSERT_EQ(o.FColumns.size(), 1u);
  EXPECT_EQ(o.FColumns[0].Width, 3000);
  EXPECT_LT(sh.FRecords.FindRecord(rid::NOTE), 0);
  EXPECT_EQ(sh.FRecords.WINDOW2().size(), 18u);
  const int wa = book.Records().FindRecord(rid::WRITEACCESS);
  ASSERT_GE(wa, 0);
  EXPECT_EQ(book.Records().Items(wa).Length(), 112);
  EXPECT_EQ(WideToUtf8(book.Records().WRITEACCESS()), "bob");
}

// Excel 5 files keep names and external references raw, with the cached
// values of external sheets (XCT and its CRN records).
TEST(XLSNames, BIFF5KeepsNamesAndExternalValuesRaw) {
  TRecords g;
  g.add(rid::EXTERNSHEET, TBody().u16(1).u8(4).bytes("\x01x.x"));
  g.add(rid::NAME, TBody().u16(0).u8(0).u8(1).u16(0).u16(0).u16(0).zeros(4).bytes("k"));
  g.add(rid::XCT, TBody().u16(1));
  g.add(rid::CRN, TBody().u8(0).u8(0).u16(0).u8(1).f64(2));
  RAZEDuveVavedAR4 book;
  book.LoadFromStream(Book5(g, {}));
  // Nothing is parsed into name objects for BIFF5; the records have to be found among the globals
  // instead.
  EXPECT_EQ(book.FormulaHandler().InternalNames().Count(), 0);
  for (uint16_t id : {rid::EXTERNSHEET, rid::NAME, rid::XCT, rid::CRN}) EXPECT_GE(book.Records().FindRecord(id), 0) << id;
}

// An embedded chart's substream whose BOF names no known type: its sheet
// records find no sheet and are kept raw; the workbook, whose one sheet
// follows, reads without an error.
TEST(XLSSettings, SheetRecordsWithoutASheetAreKeptRaw) {
  TRecords r;
  r.add(rid::BOF, BOF5(0x0005));
  r.add(rid::BOUNDSHEET, TBody().u32(0).u8(0).u8(2).u8(1).bytes("C"));
  r.add(rid::EOF_, TBody());
  r.add(rid::BOF, BOF5(0x8000));
  // This and the next three records would each write to a sheet, and at this point none has been
  // started.
  r.add(rid::SELECTION, TBody().u8(3).u16(1).u16(0).u16(0).u16(1).u16(1).u16(1).u8(0).u8(0));
  r.add(rid::PANE, TBody().u16(1).u16(1).u16(1).u16(1).u8(3));
  r.add(rid::MERGEDCELLS, TBody().u16(1).u16(0).u16(1).u16(0).u16(1));
  r.add(rid::HORIZONTALPAGEBREAKS, TBody().u16(1).u16(4));
  r.add(rid::EOF_, TBody());
  r.add(rid::BOF, BOF5(0x0010));
  r.add(rid::EOF_, TBody());
  EXPECT_EQ(ReadError(BuildCompoundFile({{u"Book", r.bytes}}).Bytes), "");
}

// Files of independent writers: every cell the generator wrote shows its
// cached result; fonts and custom number formats are loaded.
TEST(XLSFormula, FixturesFromIndependentWriters) {
  std::ifstream in(std::string(PC_TEST_DATA) + "/formula_fixtures_expected.tsv");
  ASSERT_TRUE(in);
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> expected;
  for (std::string line; std::getline(in, line);) {
    const size_t a = line.find('\t'), b = line.find('\t', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    // The row is file, cell and text. The text is whatever follows the second tab, so it may hold
    // tabs itself.
    expected[line.substr(0, a)].emplace_back(line.substr(a + 1, b - a - 1), line.substr(b + 1));
  }
  // Without this an empty or cut list would compare no cells and pass.
  ASSERT_EQ(expected.size(), 3u);
  for (const auto& [file, cells] : expected) {
    SCOPED_TRACE(file);
    TMappedFile f(std::string(PC_TEST_DATA) + "/" + file);
    RAZEDuveVavedAR4 book;
    book.LoadFromStream(f.bytes());
    const TSheet& sh = *book.Sheets()[0];
    for (const auto& [cell, text] : cells) {
      // One column letter is taken, so B12 gives column 1, row 11; the list has to stay within
      // columns A to Z.
      const int col = cell[0] - 'A', row = std::stoi(cell.substr(1)) - 1;
      EXPECT_EQ(Text(sh, col, row), text) << cell;
    }
    if (file == "gnumeric_biff7_cp936.xls") {
      EXPECT_EQ(book.Version(), xvExcel50);
      EXPECT_EQ(book.Records().CODEPAGE(), 936);
      EXPECT_EQ(WideToUtf8(sh.Name()), "人员");
      continue;
    }
    // Column B shares one formula, D1:D3 is an array formula.
    EXPECT_EQ(sh.GetCellType(1, 11), ctNumberFormula);
    EXPECT_EQ(sh.GetCellType(3, 0), ctNumberArrayFormula);
    EXPECT_EQ(sh.GetCellType(3, 2), ctNumberArrayFormula);
    EXPECT_TRUE(sh.GetFormula(3, 2)->IsChild);
    EXPECT_GE(book.Fonts().Count(), 8);
    // 0.000 is not among Excel's built-in formats, so finding it shows that a FORMAT record was
    // loaded and reached through an XF.
    bool custom = false;
    for (int i = 0; i < book.Formats().Count(); ++i)
      custom |= book.Formats()[i]->NumberFormat() == u"0.000";
    EXPECT_TRUE(custom);
  }
}
