// Handlers of the styles part: number formats, fonts, fills, borders, cell
// style formats, cell formats and cell styles, appended to the workbook's
// tables in file order. Fonts of rich-text runs are built here too.
#include <cmath>

#include "workbook/rounding.h"
#include "xlsx/xlsx_read_2007.h"

namespace {

// Clamps before the cast, because converting a double outside the int32_t range is undefined. The
// lower test is written negated so that a NaN, which fails every comparison, also gives INT32_MIN.
int32_t RoundEven(double v) {
  double r = NearestEven(v);
  if (!(r >= INT32_MIN)) return INT32_MIN;
  if (r > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(r);
}

// Folds ASCII letters only, whatever the locale; bytes of multi-byte characters pass unchanged.
// ReadFont compares against lower-case names, so "singleAccounting" in the file matches
// "singleaccounting".
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// A Boolean element ("b", "i", "shadow" ...): false when absent; present, it
// is true unless its "val" says otherwise.
bool BoolElement(TExXMLTag* parent, int tag_id) {
  TExXMLTag* t = parent->FindTag(tag_id);
  if (!t) return false;
  return !t->HasValue(xa_val) || t->ValDefBoolean(xa_val, false);
}

}  // namespace

// The first attribute present decides the kind of colour, tried in the order auto, indexed, rgb,
// theme; the others are then ignored. The reset at the top means a missing element leaves a
// default colour and nothing from an earlier use of c.
void TXLSRead2007XML::ReadColor(TExXMLTag* parent, int tag_id, TEx12Color& c) {
  c = TEx12Color();
  TExXMLTag* t = parent->FindTag(tag_id);
  if (!t) return;
  if (t->HasValue(xa_auto)) {
    c.ColorType = exctAuto;
    c.Value = t->ValDefBoolean(xa_auto, false) ? 1 : 0;
  } else if (t->HasValue(xa_indexed)) {
    c.ColorType = exctIndexed;
    c.Value = static_cast<uint32_t>(t->ValDefInteger(xa_indexed, 0));
  } else if (t->HasValue(xa_rgb)) {
    c.ColorType = exctRgb;
    c.Value = t->GetValue(xa_rgb).AsHexInt();
  } else if (t->HasValue(xa_theme)) {
    c.ColorType = exctTheme;
    // Theme numbers are held one lower than in the file: theme 4 is kept as 3.
    c.Value = static_cast<uint32_t>(t->ValDefInteger(xa_theme, 0) - 1);
  }
  c.Tint = t->ValDefFloat(xa_tint, 0);
  // Resolved last, once type, value and tint are all in place. The mask keeps the low 24 bits: a
  // result of 0xFF336699 is stored as 0x336699.
  c.ARGB = c.Resolve() & 0xFFFFFF;
}

// Fills f from the child elements of a font or of a rich-text run. The two differ only in where
// the name comes from: "rFont" for a run, "name" for a font.
void TXLSRead2007XML::ReadFont(TExXMLTag* font, TXFontEx12& f, bool rich_text) {
  f.FD.FCharset = static_cast<uint8_t>(font->TagValDefInteger(xt_charset, xa_val, 0));
  f.FD.FFamily = static_cast<uint8_t>(font->TagValDefInteger(xt_family, xa_val, 0));
  ReadColor(font, xt_color, f.FDEx12.ColorEx12);
  f.FDEx12.Condense = BoolElement(font, xt_condense);
  f.FDEx12.Extend = BoolElement(font, xt_extend);
  f.FDEx12.FontOutline = BoolElement(font, xt_outline);
  f.FDEx12.Shadow = BoolElement(font, xt_shadow);
  if (rich_text) {
    // A run without "rFont" takes the workbook's default font name.
    std::string_view name = font->TagValDefString(xt_rFont, xa_val, "");
    // The default is whatever font stands first in the table when the run is read, so the fonts
    // need to be loaded before any rich text. With an empty table the name is Arial.
    if (!name.empty()) f.FName = DecodeXMLText(name);
    else f.FName = FXLS.Fonts().Count() > 0 ? FXLS.Fonts().GetFont(0)->FName : WideString(u"Arial");
  } else {
    f.FName = DecodeXMLText(font->TagValDefString(xt_name, xa_val, "Arial"));
  }
  std::string scheme = Lower(font->TagValDefString(xt_scheme, xa_val, ""));
  f.FDEx12.Scheme = scheme == "minor" ? efsMinor : scheme == "major" ? efsMajor : efsNone;
  if (TExXMLTag* u = font->FindTag(xt_u)) {
    std::string v = Lower(u->ValDefString(xa_val, ""));
    f.FD.FUnderline = v == "double"             ? xulDouble
                      : v == "singleaccounting" ? xulSingleAccount
                      : v == "doubleaccounting" ? xulDoubleAccount
                                                : xulSingle;
  } else {
    f.FD.FUnderline = xulNone;
  }
  std::string va = Lower(font->TagValDefString(xt_vertAlign, xa_val, ""));
  f.FD.FSubSuperScript = va == "superscript" ? xssSuperscript : va == "subscript" ? xssSubscript : xssNone;
  // Sizes are held in twentieths of a point: 10.5 becomes 210. A missing size counts as 8 points,
  // giving 160.
  f.FD.FSize = RoundEven(font->TagValDefFloat(xt_sz, xa_val, 8) * 20);
  uint8_t style = 0;
  if (BoolElement(font, xt_b)) style |= xfsBold;
  if (BoolElement(font, xt_i)) style |= xfsItalic;
  if (BoolElement(font, xt_strike)) style |= xfsStrikeOut;
  f.FD.FStyle = style;
}

// Builds one format from an "xf" element. Fill, border and font ids are positions in the
// workbook's tables, so those lists must be read before any format. The apply flags are only
// recorded: each id is taken whether or not its flag is set.
void TXLSRead2007XML::ReadXf(TExXMLTag* xf, TCellFormatEx12& f, bool cell_xfs, std::vector<int32_t>* links) {
  uint8_t apply = 0;
  if (xf->ValDefBoolean(xa_applyNumberFormat, false)) apply |= eafNumberFormat;
  if (xf->ValDefBoolean(xa_applyFont, false)) apply |= eafFont;
  if (xf->ValDefBoolean(xa_applyFill, false)) apply |= eafFill;
  if (xf->ValDefBoolean(xa_applyBorder, false)) apply |= eafBorder;
  if (xf->ValDefBoolean(xa_applyAlignment, false)) apply |= eafAlignment;
  if (xf->ValDefBoolean(xa_applyProtection, false)) apply |= eafProtection;
  f.FApply = apply;
  TCellFormats& formats = FXLS.Formats();
  f.FFill = formats.FFills[xf->ValDefInteger(xa_fillId, 0)];
  f.FBorder = formats.FBorders[xf->ValDefInteger(xa_borderId, 0)];
  f.FFont = FXLS.Fonts().GetFont(xf->ValDefInteger(xa_fontId, 0));
  f.SetNumberFormatIndex(xf->ValDefInteger(xa_numFmtId, 0));
  // Only the number of the parent style is noted here, one entry for each cell format and in the
  // same order; StylesClosed turns the numbers into pointers afterwards.
  if (cell_xfs && links) links->push_back(xf->ValDefInteger(xa_xfId, 0));
  if (TExXMLTag* a = xf->FindTag(xt_alignment)) {
    // The result is cast straight to the enum, so the order of the names must stay in step with
    // the enum's values. The same holds for the other name lists in these handlers.
    f.SetHorizAlignment(static_cast<TCellHorizAlignment>(a->ValInStrings(
        xa_horizontal, chaGeneral,
        {"general", "left", "center", "right", "fill", "justify", "centerContinuous", "distributed"})));
    f.SetVertAlignment(static_cast<TCellVertAlignment>(
        a->ValInStrings(xa_vertical, cvaBottom, {"top", "center", "bottom", "justify", "distributed"})));
    f.SetRotation(a->ValDefInteger(xa_textRotation, 0));
    if (a->ValDefBoolean(xa_wrapText, false)) {
      uint8_t o = foWrapText;
      if (a->ValDefBoolean(xa_shrinkToFit, false)) o |= foShrinkToFit;
      if (a->ValDefBoolean(xa_justifyLastLine, false)) o |= foJustifyLastLine;
      f.SetFormatOptions(o);
    }
    f.SetIndent(a->ValDefInteger(xa_indent, 0));
    f.FRelativeIndent = a->ValDefInteger(xa_relativeIndent, 0);
    f.FReadingOrder = a->ValDefInteger(xa_readingOrder, 0);
  }
  // Locked is the starting state: a format without a "protection" element, or whose element has no
  // "locked", stays locked.
  uint8_t prot = cpLocked;
  if (TExXMLTag* p = xf->FindTag(xt_protection)) {
    if (p->ValDefString(xa_locked, "1") != "1") prot &= static_cast<uint8_t>(~cpLocked);
    if (p->ValDefBoolean(xa_hidden, false)) prot |= cpHidden;
  }
  f.SetProtection(prot);
  f.FQuotePrefix = xf->ValDefBoolean(xa_quotePrefix, false);
  f.FPivotButton = xf->ValDefBoolean(xa_pivotButton, false);
}

// Each list element is read when it closes, with its children complete. A
// child of another kind than the list holds (an "extLst", say) is skipped.
bool TXLSRead2007XML::StylesClosed(int id, TExXMLTag* t) {
  TCellFormats& formats = FXLS.Formats();
  switch (id) {
    case xt_numFmts:
      for (TExXMLTag* n : t->Tags())
        if (n->Id() == xt_numFmt) {
          // Filed under the file's own id, since formats refer to number formats by id and not by
          // position in this list.
          int32_t fid = n->ValReqInteger(xa_numFmtId);
          FXLS.AddNumberFormatEx12(DecodeXMLText(n->ValReqString(xa_formatCode)), fid);
        }
      return true;
    case xt_fonts:
      for (TExXMLTag* n : t->Tags())
        if (n->Id() == xt_font) ReadFont(n, *FXLS.Fonts().AddEx12(), false);
      return true;
    case xt_fills:
      for (TExXMLTag* n : t->Tags()) {
        if (n->Id() != xt_fill) continue;
        // Added before its content is looked at, so that a fill of neither kind still takes up a
        // position and the fillId values after it keep their meaning.
        TFill* fill = formats.FFills.Add();
        if (TExXMLTag* p = n->FindTag(xt_patternFill)) {
          if (p->HasValue(xa_patternType))
            fill->FPatternType = static_cast<TExcelFillPattern>(p->ValInStrings(
                xa_patternType, efpNone,
                {"none", "solid", "mediumGray", "darkGray", "lightGray", "darkHorizontal", "darkVertical",
                 "darkDown", "darkUp", "darkGrid", "darkTrellis", "lightHorizontal", "lightVertical", "lightDown",
                 "lightUp", "lightGrid", "lightTrellis", "gray125", "gray0625"}));
          ReadColor(p, xt_fgColor, fill->FFgColor);
          ReadColor(p, xt_bgColor, fill->FBgColor);
        } else if (TExXMLTag* g = n->FindTag(xt_gradientFill)) {
          // Must come before FGradientFill is dereferenced below.
          fill->SetIsGradientFill(true);
          TGradientFill& gf = *fill->FGradientFill;
          for (TExXMLTag* s : g->Tags()) {
            if (s->Id() != xt_stop) continue;
            TGradientStop stop;
            ReadColor(s, xt_color, stop.FColor);
            // A stop must state its position, whereas the angle and the edges of the gradient
            // default to 0.
            stop.FPosition = s->ValReqFloat(xa_position);
            gf.FStops.push_back(stop);
          }
          gf.FGradientType = g->ValDefString(xa_type, "linear") == "linear" ? gftLinear : gftPath;
          gf.FDegree = g->ValDefFloat(xa_degree, 0);
          gf.FLeft = g->ValDefFloat(xa_left, 0);
          gf.FRight = g->ValDefFloat(xa_right, 0);
          gf.FTop = g->ValDefFloat(xa_top, 0);
          gf.FBottom = g->ValDefFloat(xa_bottom, 0);
        }
        // Neither kind: an empty pattern fill.
      }
      return true;
    case xt_borders:
      for (TExXMLTag* n : t->Tags()) {
        if (n->Id() != xt_border) continue;
        TBorder* b = formats.FBorders.Add();
        if (n->ValDefBoolean(xa_diagonalDown, false)) b->FOptions |= ecboDiagonalDown;
        if (n->ValDefBoolean(xa_diagonalUp, false)) b->FOptions |= ecboDiagonalUp;
        if (n->ValDefBoolean(xa_outline, false)) b->FOptions |= ecboOutline;
        // Pairs each child tag with the side of the border it fills, so one loop serves them all.
        // A side without an element is still reset to the default, and one without a "style" gets
        // cbsNone but keeps its colour.
        struct {
          int tag;
          TEx12Border* side;
        } sides[] = {{xt_left, &b->FLeft},         {xt_top, &b->FTop},           {xt_right, &b->FRight},
                     {xt_bottom, &b->FBottom},     {xt_diagonal, &b->FDiagonal}, {xt_horizontal, &b->FHorizontal},
                     {xt_vertical, &b->FVertical}};
        for (auto& s : sides) {
          *s.side = TEx12Border();
          if (TExXMLTag* e = n->FindTag(s.tag)) {
            ReadColor(e, xt_color, s.side->Color);
            s.side->Style = static_cast<TCellBorderStyle>(e->ValInStrings(
                xa_style, cbsNone,
                {"none", "thin", "medium", "dashed", "dotted", "thick", "double", "hair", "mediumDashed", "dashDot",
                 "mediumDashDot", "dashDotDot", "mediumDashDotDot", "slantedDashDot"}));
          }
        }
      }
      return true;
    case xt_cellStyleXfs:
      // Style formats go to a table of their own and gather no links, as only cell formats point
      // to a parent style.
      for (TExXMLTag* n : t->Tags())
        if (n->Id() == xt_xf) ReadXf(n, *FXLS.StyleFormats().AddEx12(), false, nullptr);
      return true;
    case xt_cellXfs: {
      std::vector<int32_t> links;
      // The table already holds the fixed formats, so positions in links are counted from here:
      // with first at 21, links[2] belongs to format 23.
      int first = formats.Count();
      for (TExXMLTag* n : t->Tags())
        if (n->Id() == xt_xf) ReadXf(n, *formats.AddEx12(), true, &links);
      // Needs the "cellStyleXfs" list to have been read already. A link of 0 is passed over,
      // leaving FStyleXF as it was when the format was added.
      for (size_t i = 0; i < links.size(); ++i) {
        if (links[i] == 0) continue;
        auto* f = static_cast<TCellFormatEx12*>(formats[first + static_cast<int>(i)]);
        // The static cast holds because AddEx12 made these entries above. The dynamic cast gives
        // null when the style format is of another class.
        f->FStyleXF = dynamic_cast<TCellFormatEx12*>(FXLS.StyleFormats()[links[i]]);
      }
      return true;
    }
    case xt_cellStyles:
      for (TExXMLTag* n : t->Tags()) {
        if (n->Id() != xt_cellStyle) continue;
        TEx12CellStyle* s = FXLS.CellStyles().Add();
        // Here and for the level, -1 marks an attribute the file does not have, since 0 is a valid
        // value of both.
        s->FBuiltInId = n->ValDefInteger(xa_builtinId, -1);
        s->FCustomBuiltIn = n->ValDefBoolean(xa_customBuiltin, false);
        s->FHidden = n->ValDefBoolean(xa_hidden, false);
        s->FLevel = n->ValDefInteger(xa_iLevel, -1);
        s->FXfId = n->ValReqInteger(xa_xfId);
        s->FName = DecodeXMLText(n->ValDefString(xa_name, ""));
      }
      return true;
    // The style sheet's own lists; nested ones go with their text.
    case xt_colors: if (PartDepth() == 2) FXLS.FEx12Colors = t->NodesAsString(); return false;
    // Each assignment replaces the whole text, so without the depth test a nested element of the
    // same name could overwrite the style sheet's own list.
    case xt_dxfs: if (PartDepth() == 2) FXLS.FEx12StyleDXF = t->NodesAsString(); return false;
    case xt_tableStyles: if (PartDepth() == 2) FXLS.FEx12TableStyles = t->NodesAsString(); return false;
    default: return false;
  }
}
