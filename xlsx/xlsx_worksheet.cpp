// Handlers of a worksheet part: cells straight into the sheet's cell store,
// the used range from "dimension", rows, columns and merged areas, and the
// other worksheet elements kept as text for a writer.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "workbook/rounding.h"
#include "xlsx/byte_search.h"
#include "xlsx/xlsx_read_2007.h"
#include "xlsx/xstring.h"

namespace {

// Style number s of the file is cell format s + 21: the table holds 21
// fixed formats before those of the styles part.
constexpr int64_t kXfOffset = 21;

uint32_t FormatIndexOf(int64_t s) {
  int64_t f = s + kXfOffset;
  return f < 0 || f > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(f);
}

uint32_t ClampUnsigned(int32_t v) { return v < 0 ? 0 : static_cast<uint32_t>(v); }

// Round half to even, as the file's sizes are scaled to whole units.
int32_t RoundEven(double v, int32_t lo, int32_t hi) {
  double r = NearestEven(v);
  if (!(r >= lo)) return lo;
  if (r > hi) return hi;
  return static_cast<int32_t>(r);
}

constexpr int64_t kMaxCol = 16383;
constexpr int32_t kNoSharedFormula = 65535;

// The A1 name of a cell position (0-based, not negative).
std::string CellName(int64_t col, int64_t row) {
  std::string letters;
  for (int64_t c = col + 1; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(row + 1);
}

// Text whose raw bytes are its characters: ASCII without a reference, a
// line end or an escape's underscore.
bool PlainAscii(std::string_view raw) { return NoneOf(raw.data(), raw.data() + raw.size(), '&', '\r', '_'); }

}  // namespace

// Text of an inline string: the "t" of "is", or the "t" of each of its runs.
void TXLSRead2007XML::AppendInlineText(TExXMLTag* is, WideString& out) {
  for (TExXMLTag* c : is->Tags()) {
    size_t before = out.size();
    if (c->Id() == xt_t) {
      AppendXMLText(out, c->Text());
    } else if (c->Id() == xt_r) {
      if (TExXMLTag* t = c->FindTag(xt_t)) AppendXMLText(out, t->Text());
    }
    DecodeXStringEscapes(out, before);
  }
}

void TXLSRead2007XML::ReadCell(TExXMLTag* c) {
  TCellParts parts;
  if (const TExXMLValue r = c->GetValue(xa_r); r.FId >= 0) {
    parts.has_r = true;
    parts.r = r.FText;
  }
  if (const TExXMLValue s = c->GetValue(xa_s); s.FId >= 0) {
    parts.has_s = true;
    parts.s = s.FText;
  }
  if (const TExXMLValue t = c->GetValue(xa_t); t.FId >= 0) {
    parts.has_t = true;
    parts.t = t.FText;
  }
  TExXMLTag* v = nullptr;
  for (TExXMLTag* k : c->Tags()) {
    if (k->Id() == xt_v) {
      if (!v) v = k;
    } else if (k->Id() == xt_f) {
      if (!parts.f) parts.f = k;
    } else if (k->Id() == xt_is) {
      if (!parts.is) parts.is = k;
    }
  }
  if (v) {
    parts.has_v = true;
    parts.v = v->Text();
  }
  StoreCell(parts);
}

// A cell of the usual shapes taken straight from the bytes of the part.
size_t TXLSRead2007XML::RawCell(const char* p, const char* e) {
  TCellParts parts;
  const char* end = ScanRawCell(p, e, parts);
  if (!end || !RawElementFits(parts.levels)) return 0;
  StoreCell(parts);
  RawElementConsumed();
  return static_cast<size_t>(end - p);
}

void TXLSRead2007XML::StoreCell(const TCellParts& c) {
  int64_t col, row;
  if (c.has_r) {
    int32_t cc, rr;
    ParseCellRef(c.r, cc, rr);
    col = cc;
    row = rr;
  } else {
    // "r" is optional: the cell follows the previous one of its row.
    col = FColNo + 1;
    row = FRowNo < 0 ? 0 : FRowNo;
  }
  FColNo = col;
  // A cell no sheet can hold (row 0, past row 1,048,576 or column XFD) is
  // not dropped: the part holds data that no program shows the same way.
  if (uint64_t(col) > kMaxColIndex || uint64_t(row) > kMaxRowIndex) [[unlikely]]
    RaiseDamaged(DocName(), "holds the cell " + (c.has_r ? std::string(c.r) : CellName(std::max<int64_t>(col, 0), row)) +
                                ", which lies outside the sheet");
  // Cells come in order: one after the furthest written cannot exist yet.
  // Any other is checked against the cells written: a cell given twice
  // leaves readers to choose between its values.
  const bool fresh = row > FLastRow || (row == FLastRow && col > FLastCol);
  if (fresh) {
    FLastRow = row;
    FLastCol = col;
  } else {
    if (FCurrSheet->FCells.Find(col, row)) RaiseDamaged(DocName(), "gives the cell " + CellName(col, row) + " twice");
    // Merged at once from here on: the cells no longer come in order.
    MergeTexts();
    FDeferTexts = false;
  }
  // A cell of a row handed to the feed: what was read early is void.
  if (FFeed && row < FSealed) BreakFeed();
  const std::string_view type = c.has_t ? c.t : "n";
  const uint32_t fmt = FormatIndexOf(c.has_s ? XMLInt(c.s) : 0);
  TExXMLTag* const f = c.f;
  TExXMLTag* const is = c.is;
  // An empty "v" holds no value: read as index 0 it would show the first
  // shared string in a cell that has none.
  const bool has_v = c.has_v && !c.v.empty();
  TSheet& sheet = *FCurrSheet;

  if (f) {
    uint8_t opts = 0;
    if (f->ValDefBoolean(xa_aca, false)) opts |= foACA;
    if (f->ValDefBoolean(xa_bx, false)) opts |= foBX;
    if (f->ValDefBoolean(xa_ca, false)) opts |= foCA;
    if (f->ValDefBoolean(xa_del1, false)) opts |= foDEL1;
    if (f->ValDefBoolean(xa_del2, false)) opts |= foDEL2;
    if (f->ValDefBoolean(xa_dt2D, false)) opts |= foDT2D;
    if (f->ValDefBoolean(xa_dtr, false)) opts |= foDTR;
    int32_t si = f->ValDefInteger(xa_si, kNoSharedFormula);
    std::string_view ref = f->ValDefString(xa_ref, "");
    if (si != kNoSharedFormula && !ref.empty()) {
      // The master of a shared formula: its area goes in at position si; a
      // position past the end grows the list to it.
      auto& list = sheet.FSharedFormulas;
      if (si < 0 || si > kNoSharedFormula) throw EXLSError("List index out of bounds (" + std::to_string(si) + ")");
      if (static_cast<size_t>(si) > list.size()) list.resize(static_cast<size_t>(si));
      list.insert(list.begin() + si, DecodeXMLText(ref));
    }
    const uint16_t shared = static_cast<uint16_t>(si < 0 || si > kNoSharedFormula ? kNoSharedFormula : si);
    FText.clear();
    AppendXMLText(FText, f->Text());
    if (type == "inlineStr" && (is || c.has_is)) {
      // A text result written inline (LibreOffice writes empty text results
      // so): a result, though empty.
      FText2.clear();
      if (is) {
        AppendInlineText(is, FText2);
      } else {
        AppendXMLText(FText2, c.is_text);
        DecodeXStringEscapes(FText2);
      }
      sheet.WriteRawEx7StrFormula(col, row, fmt, FText, FText2, opts, shared);
      return;
    }
    if (!has_v) {
      // No cached value (library writers often leave it out, or write an
      // empty "v"): the cell reads as empty text but is marked as holding no
      // result. An empty "v" of a text result ("str") is the text "".
      sheet.WriteRawEx7StrFormula(col, row, fmt, FText, u"", opts, shared);
      if (!c.has_v || type != "str") sheet.MarkNoResult(col, row);
      return;
    }
    char k = type.empty() ? '\0' : type[0];
    if (type == "s") {
      // Text results written as a shared-string index.
      const uint32_t p = StringPosition(c.v, col, row);
      if (!SST().HoldsPosition(p)) RaisePositionPastTable(p, col, row);
      sheet.WriteRawEx7StrFormula(col, row, fmt, FText, SST().GetItemByIndex(p), opts, shared);
    } else if (k == 'b') {
      sheet.WriteRawEx7BoolFormula(col, row, fmt, FText, XMLBool(c.v), opts, shared);
    } else if (k == 'e') {
      sheet.WriteRawEx7ErrFormula(col, row, fmt, FText, XMLErrorValue(c.v), opts, shared);
    } else if (k == 'n') {
      sheet.WriteRawEx7NumFormula(col, row, fmt, FText, XMLFloat(c.v), opts, shared);
    } else if (type == "str") {
      FText2.clear();
      AppendXMLText(FText2, c.v);
      DecodeXStringEscapes(FText2);
      sheet.WriteRawEx7StrFormula(col, row, fmt, FText, FText2, opts, shared);
    } else {
      throw EXLSError("Unknown Excel XML formula type");
    }
    return;
  }

  if (type == "inlineStr" && (is || c.has_is || has_v)) {
    // Plain ASCII (no reference, line end or escape) is its own text.
    if (!is && c.has_is && PlainAscii(c.is_text) && DeferText(sheet, col, row, fresh)) {
      sheet.IntWriteSSTEntry(col, row, fmt, FXLS.SST().AddDeferredAscii(c.is_text));
      return;
    }
    FText.clear();
    if (is) {
      AppendInlineText(is, FText);
    } else if (c.has_is) {
      AppendXMLText(FText, c.is_text);
      DecodeXStringEscapes(FText);
    } else {
      AppendXMLText(FText, c.v);
      DecodeXStringEscapes(FText);
    }
    WriteText(sheet, col, row, fmt, fresh, FText);
    return;
  }
  if (!has_v) {
    sheet.IntWriteBlank(col, row, fmt);
    return;
  }
  if (type == "str" || type == "d") {
    // A plain text result, or an ISO 8601 date kept as its text.
    FText.clear();
    AppendXMLText(FText, c.v);
    if (type == "str") DecodeXStringEscapes(FText);
    WriteText(sheet, col, row, fmt, fresh, FText);
    return;
  }
  switch (type.empty() ? '\0' : type[0]) {
    case 'n': sheet.IntWriteNumber(col, row, fmt, XMLFloat(c.v)); break;
    case 's': {
      const uint32_t p = StringPosition(c.v, col, row);
      if (!KeepSSTPosition(p)) {
        // The table is complete here: a position past it is the sheet's
        // fault, told with the cell that holds it.
        if (!FXLS.SST().HoldsPosition(p)) [[unlikely]]
          RaisePositionPastTable(p, col, row);
        sheet.IntWriteSSTStringIndex(col, row, fmt, p);
      } else if (sheet.IntWriteSSTPosition(col, row, fmt, static_cast<uint32_t>(p)) &&
                 (FPositionSheets.empty() || FPositionSheets.back() != &sheet)) {
        FPositionSheets.push_back(&sheet);
      }
      break;
    }
    case 'b': sheet.IntWriteBoolean(col, row, fmt, XMLBool(c.v)); break;
    case 'e': sheet.IntWriteError(col, row, fmt, XMLErrorValue(c.v)); break;
    default: throw EXLSError("Unknown Excel XML cell type");
  }
}

void TXLSRead2007XML::RaiseNoPosition(std::string_view v, int64_t col, int64_t row) {
  // Read as a number (or as 0) it would show another cell's string, which
  // may be one that passes the check.
  std::string shown(v.substr(0, 40));
  if (shown.size() < v.size()) shown += "...";
  RaiseDamaged(DocName() + ":", "cell " + CellName(col, row) + " holds the shared-string position \"" + shown + "\"");
}

void TXLSRead2007XML::RaisePositionPastTable(uint32_t p, int64_t col, int64_t row) {
  const size_t n = FXLS.SST().PositionCount();
  RaiseDamaged(DocName() + ":", "cell " + CellName(col, row) + " holds the shared-string position " + std::to_string(p) +
                                    ", past the end of the shared strings (" + std::to_string(n) +
                                    (n == 1 ? " string)" : " strings)"));
}

// A text cell. Its string is merged with equal ones at the end of the sheet
// (or before a cell may replace one already written): see
// TSST2::AddDeferred.
void TXLSRead2007XML::WriteText(TSheet& sheet, int64_t col, int64_t row, uint32_t fmt, bool fresh,
                                std::u16string_view text) {
  if (DeferText(sheet, col, row, fresh)) {
    sheet.IntWriteSSTEntry(col, row, fmt, FXLS.SST().AddDeferred(text));
  } else if (TCellStorage::InRange(col, row)) {
    sheet.IntWriteSSTString(col, row, fmt, text);
  }
}

bool TXLSRead2007XML::DeferText(const TSheet& sheet, int64_t col, int64_t row, bool fresh) {
  WaitSST();
  if (!fresh || !FDeferTexts || !TCellStorage::InRange(col, row)) return false;
  TSST2& sst = FXLS.SST();
  if (!sst.Deferring()) {
    // As many strings as the stated dimension has cells, as far as the
    // part can hold them.
    const uint64_t cells = (uint64_t(sheet.LastRow()) + 1) * (uint64_t(sheet.LastCol()) + 1);
    sst.BeginDeferred(size_t(std::min<uint64_t>(cells, FInlineRoom)));
  }
  return true;
}

void TXLSRead2007XML::MergeTexts() {
  // A sheet defers its texts only once the shared-strings thread is joined
  // (DeferText): while that thread runs, the table's deferred strings are
  // the part's own, not this sheet's, and the thread alone may touch them.
  if (FSSTJob) return;
  TSST2& sst = FXLS.SST();
  if (!sst.Deferring()) return;
  // The row feed's reader goes on reading texts while the strings are
  // compared, and sees the cells again once all hold the strings they keep.
  std::unique_lock<TGrowLock> lock;
  auto forward = [&] {
    if (FFeed && FFeedLocked) lock = std::unique_lock<TGrowLock>(FFeed->GrowLock);
    sst.MarkForwarded();
    FCurrSheet->ForwardSSTEntries();
    sst.EndDeferred();
  };
  try {
    sst.ResolveDeferred();
  } catch (...) {
    // Entries forwarded so far must leave the cells before they are freed.
    forward();
    throw;
  }
  forward();
}

void TXLSRead2007XML::ReadRow(TExXMLTag* r) {
  if (FRowNo < 0 || FRowNo > 1048575) return;
  // Rows without properties of their own are not kept: a writer gives them
  // the defaults again. Nearly every row has only its number and span.
  if (r->ValueCount() == size_t{r->HasValue(xa_r)} + size_t{r->HasValue(xa_spans)}) return;
  bool any = false;
  for (int id : {xa_ht, xa_hidden, xa_s, xa_customFormat, xa_collapsed, xa_outlineLevel, xa_customHeight, xa_ph,
                 xa_thickTop, xa_thickBot})
    if (r->HasValue(id)) any = true;
  if (!any) return;
  TXLSRow& row = FCurrKept->FRows[static_cast<uint32_t>(FRowNo)];
  row.Height = static_cast<uint16_t>(RoundEven(r->ValDefFloat(xa_ht, 12.75) * 20, 0, 65535));
  row.Hidden = r->ValDefBoolean(xa_hidden, false);
  int32_t s = r->ValDefInteger(xa_s, -1);
  if (s > 0) row.FormatIndex = static_cast<int32_t>(FormatIndexOf(s));
  row.FCustomFormat = r->ValDefBoolean(xa_customFormat, false);
  row.CollapsedOutline = r->ValDefBoolean(xa_collapsed, false);
  row.OutlineLevel = r->ValDefInteger(xa_outlineLevel, 0);
  row.FCustomHeight = r->ValDefBoolean(xa_customHeight, false);
  row.FPhonetic = r->ValDefBoolean(xa_ph, false);
  row.FThickTop = r->ValDefBoolean(xa_thickTop, false);
  row.FThickBottom = r->ValDefBoolean(xa_thickBot, false);
}

void TXLSRead2007XML::ReadCol(TExXMLTag* c) {
  int64_t lo = static_cast<int64_t>(c->ValReqInteger(xa_min)) - 1;
  int64_t hi = static_cast<int64_t>(c->ValReqInteger(xa_max)) - 1;
  if (hi < lo) return;
  if (lo < 0) lo = 0;
  if (hi > kMaxCol) hi = kMaxCol;
  TXLSColumn col;
  col.FCollapsedOutline = c->ValDefBoolean(xa_collapsed, false);
  col.FHidden = c->ValDefBoolean(xa_hidden, false);
  col.OutlineLevel = c->ValDefInteger(xa_outlineLevel, 0);
  col.Width = RoundEven(c->ValDefFloat(xa_width, 9.765625) * 256, 0, INT32_MAX);
  col.FBestFit = c->ValDefBoolean(xa_bestFit, false);
  col.FCustomWidth = c->ValDefBoolean(xa_customWidth, false);
  col.FPhonetic = c->ValDefBoolean(xa_ph, false);
  int32_t style = c->ValDefInteger(xa_style, 0);
  if (style > 0) col.FormatIndex = static_cast<int32_t>(FormatIndexOf(style));
  for (int64_t i = lo; i <= hi; ++i) FCurrKept->FColumns.try_emplace(static_cast<uint32_t>(i), col);
}

bool TXLSRead2007XML::SheetClosed(int id, TExXMLTag* t) {
  switch (id) {
    case xt_c:
      ReadCell(t);
      return true;
    case xt_row:
      ReadRow(t);
      if (FFeed) SealRows();
      return true;
    case xt_col:
      ReadCol(t);
      return true;
    case xt_dimension: {
      int32_t c1, r1, c2, r2;
      t->ValReqRef(xa_ref, c1, r1, c2, r2);
      FCurrSheet->SetFirstCol(ClampUnsigned(c1));
      FCurrSheet->SetFirstRow(ClampUnsigned(r1));
      FCurrSheet->SetLastCol(ClampUnsigned(c2));
      FCurrSheet->SetLastRow(ClampUnsigned(r2));
      if (PartDepth() == 2) FCurrKept->FXMLCache.push_back({id, t->NodesAsString()});
      return false;
    }
    case xt_mergeCell: {
      int32_t c1, r1, c2, r2;
      t->ValReqRef(xa_ref, c1, r1, c2, r2);
      FCurrKept->FMergedCells.push_back({ClampUnsigned(r1), ClampUnsigned(r2), ClampUnsigned(c1), ClampUnsigned(c2)});
      return true;
    }
    case xt_sheetViews: {
      // Right to left when any element inside says so. Only the worksheet's
      // own: nested ones would be searched and kept again by each ancestor.
      if (PartDepth() != 2) return false;
      bool rtl = false;
      std::vector<TExXMLTag*> stack(t->Tags().begin(), t->Tags().end());
      while (!stack.empty() && !rtl) {
        TExXMLTag* k = stack.back();
        stack.pop_back();
        if (k->ValDefString(xa_rightToLeft, "") == "1") rtl = true;
        stack.insert(stack.end(), k->Tags().begin(), k->Tags().end());
      }
      FXLS.OptionsDialog().FRightToLeft = rtl;
      FCurrKept->FXMLCache.push_back({id, t->NodesAsString()});
      return false;
    }
    case xt_cols: case xt_mergeCells: case xt_sheetData:
      FCurrKept->FXMLCache.push_back({id, "<" + std::string(t->Name()) + "  />"});
      return false;
    case xt_sheetPr: case xt_sheetFormatPr: case xt_sheetCalcPr: case xt_sheetProtection:
    case xt_protectedRanges: case xt_scenarios: case xt_autoFilter: case xt_sortState: case xt_dataConsolidate:
    case xt_customSheetViews: case xt_phoneticPr: case xt_conditionalFormatting: case xt_dataValidations:
    case xt_hyperlinks: case xt_printOptions: case xt_pageMargins: case xt_pageSetup: case xt_headerFooter:
    case xt_rowBreaks: case xt_colBreaks: case xt_customProperties: case xt_cellWatches: case xt_ignoredErrors:
    case xt_smartTags: case xt_drawing: case xt_legacyDrawing: case xt_legacyDrawingHF: case xt_picture:
    case xt_oleObjects: case xt_controls: case xt_webPublishItems: case xt_tableParts: case xt_extLst:
      // Only elements of the worksheet itself: an "extLst" inside another
      // element goes with that element's text.
      if (PartDepth() == 2) FCurrKept->FXMLCache.push_back({id, t->NodesAsString()});
      return false;
    default:
      return false;
  }
}
