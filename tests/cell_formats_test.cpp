/*
 * Checks cell formats, the ids of number formats and the resolving of palette and theme colors.
 * The format tests look at the packed FXF words as well as at the values read back, since the two
 * differ for some inputs.
 */
#include <gtest/gtest.h>

#include "workbook/cell_formats.h"
#include "workbook/palette.h"
#include "workbook/unicode.h"
#include "workbook/workbook.h"

namespace {

TEST(CellFormats, NewFormatDefaults) {
  TXFonts fonts;
  TCellFormats formats(&fonts, true);
  TCellFormat* f = formats.Add();
  EXPECT_EQ(f->Protection(), cpLocked);
  EXPECT_EQ(f->VertAlignment(), cvaBottom);
  EXPECT_FALSE(f->BorderAssigned());
  for (TExcelColor c : {f->BorderLeftColor(), f->BorderRightColor(), f->BorderTopColor(), f->BorderBottomColor(),
                        f->BorderDiagColor()})
    EXPECT_EQ(c, 64);
  EXPECT_EQ(f->FillPatternForeColor(), 64);
  EXPECT_EQ(f->FillPatternBackColor(), 64);  // stored 65, read as 64
}

TEST(CellFormats, Setters) {
  TXFonts fonts;
  TCellFormats formats(&fonts, true);
  TCellFormat* f = formats.Add();
  // On a fresh format this also makes the pattern solid, and the background then reads 9 instead
  // of the default 64.
  f->SetFillPatternForeColor(10);
  EXPECT_EQ(f->FillPatternPattern(), efpSolid);
  EXPECT_EQ(f->FillPatternBackColor(), 9);
  EXPECT_TRUE(f->FXF.Data3 & 0x4000);

  struct TRot {
    int set, stored, read;
  };
  // Up to 90 the angle is stored as it is, a negative one as 90 minus the angle: -30 gives 120.
  // Angles past 90 either way are clamped, so -100 is stored as 180 and read as -90. 255 is a
  // value apart, and 300 is brought down to it.
  for (TRot r : {TRot{45, 45, 45}, TRot{255, 255, 255}, TRot{300, 255, 255}, TRot{120, 90, 90},
                 TRot{-30, 120, -30}, TRot{-100, 180, -90}}) {
    f->SetRotation(r.set);
    EXPECT_EQ(f->FXF.Data2 >> 8, r.stored) << r.set;
    EXPECT_EQ(f->Rotation(), r.read) << r.set;
  }

  TCellFormat* g = formats.Add();
  g->SetHorizAlignment(chaCenter);
  EXPECT_TRUE(g->FXF.Data3 & 0x1000);
  g->SetHorizAlignment(chaGeneral);
  g->SetVertAlignment(cvaTop);
  // General horizontal alignment leaves the bit clear, although top differs from the default
  // bottom.
  EXPECT_FALSE(g->FXF.Data3 & 0x1000);
  g->SetFormatOptions(foWrapText | foShrinkToFit | foJustifyLastLine);
  // The justify-last-line option does not read back.
  EXPECT_EQ(g->FormatOptions(), foWrapText | foShrinkToFit);
  g->SetFormatOptions(0);
  EXPECT_EQ(g->FormatOptions(), foShrinkToFit);  // shrink-to-fit is not cleared
  g->SetBorderStyle(3, cbsThin);
  EXPECT_TRUE(g->BorderAssigned());
  EXPECT_TRUE(g->FXF.Data3 & 0x2000);

  EXPECT_EQ(NumberFormatHash(u""), 0);
  g->SetNumberFormat(u"0.000");
  EXPECT_EQ(g->NumberFormatIndex(), 59);  // custom ids never take a built-in id
  EXPECT_EQ(WideToUtf8(g->NumberFormat()), "0.000");
  TCellFormat orphan(nullptr);
  EXPECT_THROW(orphan.SetNumberFormat(u"0"), EXLSError);
  EXPECT_EQ(orphan.NumberFormat(), u"");
}

TEST(CellFormats, NumberFormatsOfFiles) {
  TNumberFormats nf;
  nf.SetDefault();
  nf.AddSorted(u"yyyy-mm-dd", 164);
  EXPECT_EQ(WideToUtf8(nf.GetItems(164)->FValue), "yyyy-mm-dd");
  // Id 14 already has a built-in text, which wins over the one given here.
  nf.AddSortedEx12(u"ignored", 14);
  EXPECT_EQ(WideToUtf8(nf.GetItems(14)->FValue), "m/d/yy");
  nf.AddSortedEx12(u"0.0", 170);
  EXPECT_EQ(nf.GetItems(170)->FUsageCount, 1);
  // A known text returns its existing id; a new one gets the next id after the highest, here 171.
  EXPECT_EQ(nf.Add(u"0.0"), 170);
  EXPECT_EQ(nf.Add(u"#,##0.000"), 171);
  try {
    nf.AddUsage(200);
    FAIL();
  } catch (const EXLSError& e) {
    EXPECT_STREQ(e.what(), "Can not find number format# 200");
  }
  nf.AddUsage(30);  // a locale built-in without text: fine
}

TEST(Colors, PaletteAndThemeColors) {
  SetPaletteColor(10, 0x123456);
  RAZEDuveVavedAR4 book;  // a new workbook restores the palette
  EXPECT_EQ(GetPaletteColor(10), 0x0000FFu);  // red, as 0x00BBGGRR
  EXPECT_EQ(GetPaletteColor(22), 0xC0C0C0u);
  EXPECT_EQ(GetPaletteColor(64), 0x0F000000u);
  EXPECT_EQ(GetPaletteColor(200), 0x0F000000u);
  TEx12Color c;
  c.ColorType = exctTheme;
  c.Value = cscAccent1;
  EXPECT_EQ(c.Resolve(), 0x4F81BDu);
  c.Value = cscDk1;
  c.Tint = 0.5;  // black lightened halfway
  EXPECT_EQ(c.Resolve(), 0x808080u);
  // The mirror case: a negative tint darkens, so white goes halfway to black and meets the same
  // gray.
  c.Value = cscLt1;
  c.Tint = -0.5;
  EXPECT_EQ(c.Resolve(), 0x808080u);
  c.ColorType = exctAuto;
  EXPECT_EQ(c.Resolve(), 0x0F000000u);
}

}  // namespace
