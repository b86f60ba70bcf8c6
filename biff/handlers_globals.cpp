// Workbook and sheet settings: records merged into the default records of
// the current record storage, records whose values go to the sheet's
// settings (selection, panes, columns, print settings, merged cells,
// protection), the Excel 2007 records of BIFF8 files, and the records of
// objects this reader does not load (notes, drawings, conditional formats,
// validations, hyperlinks, autofilters), which are passed over.
#include <algorithm>
#include <cstring>

#include "biff/record_ids.h"
#include "biff/xls_read.h"
#include "workbook/byte_reader.h"
#include "workbook/workbook.h"

namespace {

constexpr uint16_t kWindow2Frozen = 0x0008;

bool IsExcel2007Record(uint16_t id) {
  switch (id) {
    case rid::BOOKEXT: case rid::XFCRC: case rid::XFEXT: case rid::COMPAT12: case rid::TABLESTYLES:
    case rid::STYLEEXT: case rid::THEME: case rid::MTRSETTINGS: case rid::COMPRESSPICTURES:
    case rid::FORCEFULLCALCULATION:
      return true;
    default: return false;
  }
}

// Records of objects this reader does not load, with the records that
// belong to them (CF after CONDFMT, DV after DVAL, OBJ and TXO after
// drawings, their CONTINUE records).
bool IsObjectRecord(uint16_t id) {
  switch (id) {
    case rid::NOTE: case rid::FILTERMODE: case rid::AUTOFILTERINFO: case rid::MSODRAWINGGROUP:
    case rid::MSODRAWING: case rid::CONDFMT: case rid::CF: case rid::DVAL: case rid::DV: case rid::HLINK:
    case rid::OBJ: case rid::TXO:
      return true;
    default: return false;
  }
}

WideString Utf16LE(std::span<const uint8_t> bytes) {
  WideString s(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return s;
}

// The body size [MS-XLS] gives a settings record; 0 for records of varying size.
size_t FixedSize(uint16_t id) {
  switch (id) {
    case rid::CODEPAGE: case rid::DSF: case rid::FNGROUPCOUNT: case rid::WINDOWPROTECT: case rid::PROTECT:
    case rid::PASSWORD: case rid::PROT4REV: case rid::BACKUP: case rid::HIDEOBJ: case rid::DATEMODE:
    case rid::PRECISION: case rid::REFRESHALL: case rid::BOOKBOOL: case rid::CALCMODE: case rid::CALCCOUNT:
    case rid::REFMODE: case rid::ITERATION: case rid::SAVERECALC: case rid::PRINTGRIDLINES:
    case rid::PRINTHEADERS: case rid::GRIDSET: case rid::WSBOOL: case rid::HCENTER: case rid::VCENTER:
    case rid::DEFCOLWIDTH:
      return 2;
    case rid::COUNTRY: case rid::DEFAULTROWHEIGHT: return 4;
    case rid::DELTA: case rid::GUTS: case rid::RECALCID: return 8;
    case rid::WINDOW1: return 18;
    case rid::SETUP: return 34;
    default: return 0;
  }
}

}  // namespace

// Merges a settings record into the default records of the current storage.
// Records of a fixed size are merged at that size, cut or filled up with
// zeros: writers exist that add bytes (a 4-byte PROTECT), and the record of a
// storage keeps one size.
void TXLSReadII::Default(const TBIFFHeader& h, std::span<const uint8_t> body) {
  const size_t size = FixedSize(h.RecID);
  if (size != 0 && size != body.size()) {
    uint8_t buf[34] = {};
    std::copy_n(body.begin(), std::min(size, body.size()), buf);
    CurrRecs->UpdateDefault(TBIFFHeader{h.RecID, static_cast<uint16_t>(size)}, buf);
    return;
  }
  CurrRecs->UpdateDefault(TBIFFHeader{h.RecID, static_cast<uint16_t>(body.size())}, body.data());
}

// True when the record was consumed (it is then not kept raw).
bool TXLSReadII::DispatchSettings(const TBIFFHeader& h, std::span<const uint8_t> body) {
  const bool biff5 = FVersion >= xvExcel50;
  const bool in_sheet = FInSheetSubstream;
  const uint16_t id = h.RecID;

  // Records that belong to the objects before them.
  if (id == rid::CONTINUE && FInObjectRecords) return true;
  FInObjectRecords = IsObjectRecord(id);
  if (FInObjectRecords) {
    if (id == rid::MSODRAWINGGROUP) FXLS.Records().UpdateInternal(recid::MarkDrawingGroup);
    if ((id == rid::NOTE || id == rid::MSODRAWING) && FCurrSheet >= 0)
      CurrSheet().FRecords.UpdateInternal(recid::MarkObjects);
    return true;
  }
  if (IsExcel2007Record(id)) {
    FXLS.RecordsEx2007().AddRec(id, body);
    return true;
  }

  switch (id) {
    // Workbook globals.
    case rid::DATEMODE:
    case rid::BACKUP:
    case rid::HIDEOBJ:
    case rid::WINDOWPROTECT:
    case rid::PRECISION:
      if (biff5) Default(h, body);
      return true;
    case rid::WINDOW1:
      if (FVersion >= xvExcel97 && !in_sheet) Default(h, body);
      return true;
    case rid::PASSWORD:
      if (FCurrSheet >= 0) return false;
      Default(h, body);
      return true;
    case rid::PROTECT:
    case rid::PROT4REV:
    case rid::DSF:
    case rid::FNGROUPCOUNT:
    case rid::REFRESHALL:
      Default(h, body);
      return true;
    case rid::RECALCID:
      FHasRecalcId = true;
      Default(h, body);
      return true;
    case rid::BOOKBOOL:
      Default(h, body);
      FXLS.Records().UpdateInternal(recid::MarkFormats);
      return true;
    case rid::COUNTRY:
      if (FVersion >= xvExcel97 && !FIsXLS137) Default(h, body);
      return true;
    case rid::WRITEACCESS: RecWRITEACCESS(h, body); return true;
    case rid::FILESHARING: FXLS.FFILESHARING.assign(body.begin(), body.end()); return true;

    // Sheet settings.
    case rid::CALCMODE:
    case rid::CALCCOUNT:
    case rid::REFMODE:
    case rid::DELTA:
    case rid::ITERATION:
    case rid::SAVERECALC:
    case rid::PRINTHEADERS:
    case rid::PRINTGRIDLINES:
    case rid::GUTS:
    case rid::GRIDSET:
    case rid::HCENTER:
    case rid::VCENTER:
    case rid::SETUP:
    case rid::DEFAULTROWHEIGHT:
      if (biff5) Default(h, body);
      return true;
    case rid::WSBOOL:
      // Bit 4: the sheet holds a dialog box.
      if (FInSheetSubstream && FCurrSheet >= 0 && !body.empty() && (body[0] & 0x10)) CurrSheet().FDialog = true;
      if (!biff5 || CurrRecs == &FXLS.Records()) return false;
      Default(h, body);
      return true;
    case rid::DEFCOLWIDTH:
      if (biff5) Default(h, body.first(std::min<size_t>(body.size(), 2)));
      return true;
    case rid::WINDOW2: RecWINDOW2(h, body); return true;
    default: break;
  }

  // Records with values for the current sheet. Met where no sheet substream
  // has begun (the substream of an embedded chart whose BOF names no known
  // type), they are kept raw: spreadsheet programs open such files.
  if (FCurrSheet < 0) return false;
  switch (id) {
    case rid::SELECTION:
      if (biff5) RecSELECTION(body, true);
      return true;
    case rid::PANE: RecPANE(body); return true;
    case rid::COLINFO:
      if (!biff5) return false;
      RecCOLINFO(body);
      return true;
    case rid::HEADER:
    case rid::FOOTER: RecHEADERFOOTER(h, body); return true;
    case rid::LEFTMARGIN:
    case rid::RIGHTMARGIN:
    case rid::TOPMARGIN:
    case rid::BOTTOMMARGIN: RecMARGIN(h, body); return true;
    case rid::VERTICALPAGEBREAKS:
    case rid::HORIZONTALPAGEBREAKS: RecPAGEBREAKS(h, body); return true;
    case rid::MERGEDCELLS: RecMERGEDCELLS(body); return true;
    case rid::SHEETEXT:
      if (body.size() > 16) CurrSheet().FTabColor = body[16];
      return false;  // kept raw as well
    case rid::FEATHEADR:
      if (!in_sheet) return false;
      if (body.size() >= 21) CurrSheet().FSheetProtections = (body[19] | body[20] << 8) & 0x7FFF;
      return true;
    default: return false;
  }
}

// Excel 5 and older write the user name as a count byte and 8-bit
// characters; it is kept in the BIFF8 form (count, 16-bit flag 0, the
// characters), at least 112 bytes filled up with spaces.
void TXLSReadII::RecWRITEACCESS(const TBIFFHeader& h, std::span<const uint8_t> body) {
  if (FVersion >= xvExcel97) {
    Default(h, body);
    return;
  }
  std::vector<uint8_t> out(std::max<size_t>(body.size(), 112), ' ');
  std::fill(out.begin(), out.begin() + std::min<size_t>(body.size(), 3), 0);
  if (!body.empty()) out[0] = body[0];
  if (body.size() > 3) std::memcpy(out.data() + 3, body.data() + 1, body.size() - 3);
  CurrRecs->UpdateDefault(TBIFFHeader{h.RecID, static_cast<uint16_t>(out.size())}, out.data());
}

// Excel 5 and older write a 10-byte WINDOW2; it is kept in the 18-byte form.
void TXLSReadII::RecWINDOW2(const TBIFFHeader& h, std::span<const uint8_t> body) {
  if (FVersion < xvExcel50) return;
  if (FVersion > xvExcel50) {
    Default(h, body);
    return;
  }
  uint8_t out[18] = {};
  std::copy_n(body.begin(), std::min<size_t>(body.size(), 10), out);
  CurrRecs->UpdateDefault(TBIFFHeader{h.RecID, 18}, out);
}

// SELECTION: pane, active row and column, active area, then the areas.
void TXLSReadII::RecSELECTION(std::span<const uint8_t> body, bool clear) {
  TSelection& sel = CurrSheet().FObjects.FSelectedAreas;
  if (clear) sel.Clear();
  TByteReader r(body);
  r.skip(1);
  sel.ActiveRow = r.u16le();
  sel.ActiveCol = r.u16le();
  sel.ActiveArea = r.u16le();
  const uint16_t count = r.u16le();
  for (uint32_t i = 0; i < count && r.remaining() >= 6; ++i) {
    TSelectedArea a;
    a.Row1 = r.u16le();
    a.Row2 = r.u16le();
    a.Col1 = r.u8();
    a.Col2 = r.u8();
    sel.Areas.push_back(a);
  }
}

// PANE, then the SELECTION records of its panes; the one of the lower-right
// pane (3) adds to the sheet's selection.
void TXLSReadII::RecPANE(std::span<const uint8_t> body) {
  TSheet& sheet = CurrSheet();
  TPane& pane = sheet.FObjects.FPane;
  TByteReader r(body);
  pane.SplitColX = r.u16le();
  pane.SplitRowY = r.u16le();
  pane.TopRow = r.u16le();
  pane.LeftCol = r.u16le();
  pane.ActivePane = r.remaining() ? r.u8() : 0;
  const auto window2 = sheet.FRecords.WINDOW2();
  const uint16_t options = window2.size() >= 2 ? static_cast<uint16_t>(window2[0] | window2[1] << 8) : 0;
  pane.PaneType = (options & kWindow2Frozen) ? ptFrozen : ptSplit;
  while (FXLSStream.PeekHeader() == rid::SELECTION) {
    std::span<const uint8_t> sel;
    if (!ReadNextRecord(sel)) return;
    if (!sel.empty() && sel[0] == 3) RecSELECTION(sel, false);
    pane.Selections.emplace_back(sel.begin(), sel.end());
  }
}

void TXLSReadII::RecCOLINFO(std::span<const uint8_t> body) {
  CurrSheet().FRecords.UpdateInternal(recid::MarkColInfo);
  uint8_t raw[12] = {};
  std::copy_n(body.begin(), std::min<size_t>(body.size(), sizeof raw), raw);
  TByteReader r(raw, sizeof raw);
  TRecCOLINFO c;
  c.Col1 = r.u16le();
  c.Col2 = r.u16le();
  c.Width = r.u16le();
  c.FormatIndex = r.u16le();
  c.Options = r.u16le();
  c.Reserved = r.u16le();
  CurrSheet().FObjects.FColumns.push_back(c);
}

void TXLSReadII::RecHEADERFOOTER(const TBIFFHeader& h, std::span<const uint8_t> body) {
  if (FVersion < xvExcel50) return;
  TSheet& sheet = CurrSheet();
  sheet.FRecords.UpdateInternal(recid::MarkHeaderFooter);
  WideString text;
  TByteReader r(body);
  if (FVersion >= xvExcel97) {
    if (r.remaining() >= 3) {
      const uint16_t count = r.u16le();
      if (r.u8() == 1)
        text = Utf16LE(r.bytes(std::min<size_t>(size_t(count) * 2, r.remaining() & ~size_t(1))));
      else
        {
        auto bytes = r.bytes(std::min<size_t>(count, r.remaining()));
        text.assign(bytes.begin(), bytes.end());
      }
    }
  } else if (!r.empty()) {
    const uint8_t count = r.u8();
    text = Text8(r.bytes(std::min<size_t>(count, r.remaining())));
  }
  (h.RecID == rid::HEADER ? sheet.FObjects.FPrintSettings.FHeader : sheet.FObjects.FPrintSettings.FFooter) = text;
}

void TXLSReadII::RecMARGIN(const TBIFFHeader& h, std::span<const uint8_t> body) {
  if (FVersion < xvExcel50) return;
  TSheet& sheet = CurrSheet();
  sheet.FRecords.UpdateInternal(recid::MarkMargins);
  TByteReader r(body);
  const double v = r.f64le();
  TPrintSettings& p = sheet.FObjects.FPrintSettings;
  switch (h.RecID) {
    case rid::LEFTMARGIN: p.FMarginLeft = v; break;
    case rid::RIGHTMARGIN: p.FMarginRight = v; break;
    case rid::TOPMARGIN: p.FMarginTop = v; break;
    default: p.FMarginBottom = v; break;
  }
}

// Page breaks: a count, then per break its row (column) and, in BIFF8, the
// range it spans.
void TXLSReadII::RecPAGEBREAKS(const TBIFFHeader& h, std::span<const uint8_t> body) {
  TSheet& sheet = CurrSheet();
  sheet.FRecords.UpdateInternal(recid::MarkPageBreaks);
  auto& breaks = h.RecID == rid::HORIZONTALPAGEBREAKS ? sheet.FObjects.FPrintSettings.FHorizPagebreaks
                                                      : sheet.FObjects.FPrintSettings.FVertPagebreaks;
  TByteReader r(body);
  const uint16_t count = r.u16le();
  const size_t size = FVersion >= xvExcel97 ? 6 : 2;
  for (uint32_t i = 0; i < count && r.remaining() >= size; ++i) {
    TPageBreak b;
    b.Index = r.u16le();
    if (size == 6) {
      b.First = r.u16le();
      b.Last = r.u16le();
    }
    breaks.push_back(b);
  }
}

void TXLSReadII::RecMERGEDCELLS(std::span<const uint8_t> body) {
  TSheet& sheet = CurrSheet();
  sheet.FRecords.UpdateInternal(recid::MarkObjects);
  TByteReader r(body);
  const uint16_t count = r.u16le();
  for (uint32_t i = 0; i < count && r.remaining() >= 8; ++i) {
    TRec32CellArea a;
    a.Row1 = r.u16le();
    a.Row2 = r.u16le();
    a.Col1 = r.u16le();
    a.Col2 = r.u16le();
    sheet.FObjects.FMergedCells.push_back(a);
  }
}
