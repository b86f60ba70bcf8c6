/*
 * Wraps hand-made FONT, FORMAT, XF and PALETTE records in a minimal workbook stream, loads it from
 * memory and checks the font, format and colour tables that come out. ReadGlobals puts a test's
 * records into the globals substream and adds one empty sheet, so a test supplies just the records
 * it is about. The stream name passed to it is the one part of that wrapper that differs for the
 * BIFF5 test.
 */
#include <gtest/gtest.h>

#include "biff/record_ids.h"
#include "tests/biff_builder.h"
#include "tests/cfb_builder.h"
#include "workbook/palette.h"
#include "workbook/unicode.h"
#include "workbook/workbook.h"

namespace {

TBody BOF8(uint16_t type) { return TBody().u16(0x0600).u16(type).u16(0x18AF).u16(1997).u32(0x80C9).u32(0x0106); }

TBody Font8(uint16_t weight, uint16_t options, uint8_t underline, uint16_t escapement, const std::string& name) {
  // The name length is a single byte, so a name must stay under 256 characters; the zero after it
  // marks one byte per character.
  return TBody().u16(200).u16(options).u16(0x7FFF).u16(weight).u16(escapement).u8(underline).u8(2).u8(0).u8(0)
      .u8(uint8_t(name.size())).u8(0).bytes(name);
}

TBody XF8(uint16_t font, uint16_t numfmt) { return TBody().u16(font).u16(numfmt).u16(1).zeros(14); }

void ReadGlobals(RAZEDuveVavedAR4& book, const TRecords& globals, const std::u16string& stream = u"Workbook") {
  TRecords r;
  r.add(rid::BOF, BOF8(5));
  r.bytes.insert(r.bytes.end(), globals.bytes.begin(), globals.bytes.end());
  r.add(rid::BOUNDSHEET, TBody().u32(0).u8(0).u8(0).u8(1).u8(0).bytes("S"));
  r.add(rid::EOF_, TBody());
  r.add(rid::BOF, BOF8(0x10));
  r.add(rid::EOF_, TBody());
  book.LoadFromStream(BuildCompoundFile({{stream, r.bytes}}).Bytes);
}

}  // namespace

TEST(FormatRecords, FontsSkipIndexFour) {
  TRecords g;
  for (int i = 0; i < 6; ++i) g.add(rid::FONT, Font8(400, 0, 0, 0, "F" + std::to_string(i)));
  // 0x000A is italic (2) plus strikeout (8), and weight 700 makes it bold. Seven records give
  // eight entries: F4 lands at index 5, F5 at 6 and this one at 7.
  g.add(rid::FONT, Font8(700, 0x000A, 0x21, 1, "Styled"));
  RAZEDuveVavedAR4 book;
  ReadGlobals(book, g);
  TXFonts& f = book.Fonts();
  ASSERT_EQ(f.Count(), 8);
  EXPECT_EQ(WideToUtf8(f[3]->FName), "F3");
  EXPECT_EQ(WideToUtf8(f[4]->FName), "Arial");
  EXPECT_EQ(WideToUtf8(f[5]->FName), "F4");
  EXPECT_EQ(f[7]->FD.FStyle, xfsBold | xfsItalic | xfsStrikeOut);
  EXPECT_EQ(f[7]->FD.FUnderline, xulSingleAccount);
  EXPECT_EQ(f[7]->FD.FSubSuperScript, xssSuperscript);
  EXPECT_EQ(f[7]->FD.FColorIndex, 0);
}

TEST(FormatRecords, NumberFormatsAndCellFormats) {
  TRecords g;
  g.add(rid::FORMAT, TBody().u16(164).u16(4).u8(0).bytes("0.00"));
  g.add(rid::FORMAT, TBody().u16(165).u16(2).u8(1).wide(u"元"));
  g.add(rid::XF, XF8(0, 164));
  g.add(rid::XF, XF8(0, 200));  // never defined: General
  g.add(rid::XF, XF8(0, 14));
  RAZEDuveVavedAR4 book;
  ReadGlobals(book, g);
  TCellFormats& cf = book.Formats();
  ASSERT_EQ(cf.Count(), 3);
  EXPECT_EQ(cf[0]->FXF.NumFmtIndex, 164);
  EXPECT_EQ(cf[1]->FXF.NumFmtIndex, 0);
  EXPECT_EQ(cf[2]->FXF.NumFmtIndex, 14);
  EXPECT_EQ(WideToUtf8(cf.FNumberFormats.FindId(164)->FValue), "0.00");
  EXPECT_EQ(WideToUtf8(cf.FNumberFormats.FindId(165)->FValue), "元");
}

TEST(FormatRecords, BIFF5CellFormatRotationAndPalette) {
  TRecords g;
  // Bits 8 and 9 of the fourth word hold the orientation: 0x0200 gives 2, read as 90 degrees, and
  // 0x0100 gives 1, stacked text, reported as 255.
  g.add(rid::XF, TBody().u16(0).u16(0).u16(1).u16(0x0200).zeros(8));
  g.add(rid::XF, TBody().u16(0).u16(0).u16(1).u16(0x0100).zeros(8));
  TBody pal;
  pal.u16(60);
  for (int i = 0; i < 60; ++i) pal.u32(0x00010203u * i);
  g.add(rid::PALETTE, pal);
  RAZEDuveVavedAR4 book;
  ReadGlobals(book, g, u"Book");
  EXPECT_EQ(book.Formats()[0]->Rotation(), 90);
  EXPECT_EQ(book.Formats()[1]->Rotation(), 255);
  EXPECT_EQ(GetPaletteColor(8), 0u);
  EXPECT_EQ(GetPaletteColor(9), 0x00010203u);
  // Entry i becomes colour 8 + i, so index 64 is entry 56.
  EXPECT_EQ(GetPaletteColor(64), 0x00010203u * 56);
  ResetPalette();  // the palette is process-wide
}
