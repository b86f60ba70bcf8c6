// FORMULA records ([MS-XLS] 2.4.127) with the records that belong to them:
// STRING (the text result), SHRFMLA (tokens shared by a block of cells) and
// ARRAY (an array formula). The reader never calculates: a formula cell holds
// the cached result the file stores, and its token bytes for a writer.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "biff/ptg_size.h"
#include "biff/record_ids.h"
#include "biff/xls_read.h"
#include "workbook/byte_reader.h"
#include "workbook/workbook.h"

namespace {

constexpr uint16_t kFORMULA = 0x0006;
constexpr uint16_t kFORMULA3 = 0x0206;
constexpr uint16_t kFORMULA4 = 0x0406;

constexpr uint8_t kPtgExp = 0x01;
constexpr const char* kMissingSTRING = "STRING record is missing after a FORMULA with a text result";
constexpr uint32_t kBIFF2CellFormat = 15;

bool IsSpecial(const uint8_t* r) { return r[6] == 0xFF && r[7] == 0xFF; }
bool IsSHRFMLA(uint16_t id) { return id == rid::SHRFMLA || id == rid::SHRFMLA5; }

double AsDouble(const uint8_t* r) {
  double d;
  std::memcpy(&d, r, 8);
  return d;
}

// The A1 reference of a cell as the fix-up error names it.
std::string CellRef(int col, int row) {
  std::string s;
  if (col >= 26) s += static_cast<char>(64 + col / 26);
  s += static_cast<char>(65 + col % 26);
  return s + std::to_string(row + 1);
}

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

// Rewrites the relative references of shared tokens into absolute ones for
// the cell at (col, row).
void TXLSReadII::FixupSharedFormula(bool biff8, std::span<uint8_t> t, int col, int row) {
  ::FixupSharedFormula(biff8, t, static_cast<uint16_t>(col), static_cast<uint16_t>(row));
}

bool TXLSReadII::ReadNextRecord(std::span<const uint8_t>& body) {
  TBIFFHeader h;
  if (!FXLSStream.ReadHeader(h)) return false;
  Header = h;  // a failure from here on names this record
  body = FXLSStream.Read(h.Length);
  return body.size() == h.Length;
}

// Formula tokens and ARRAY bodies go into the model while they fit the
// budget the file's size allows; beyond it a formula cell keeps its cached
// result without them. Shared and array formulas copy their tokens into every
// cell they cover, so a small crafted file could otherwise fill the memory;
// real files stay far below the budget.
std::span<const uint8_t> TXLSReadII::KeepFormulaBytes(std::span<const uint8_t> bytes) {
  if (bytes.size() > FFormulaByteBudget - FFormulaBytesKept) return {};
  FFormulaBytesKept += bytes.size();
  return bytes;
}

void TXLSReadII::ClearSharedFormulas() {
  FSharedFormulas.clear();
  FSharedFormulaHits.clear();
  FSharedFormulaStarts.clear();
  FArrays.clear();
}

// The block of a shared formula whose top-left cell the Exp token names
// (row0, col0): the block that starts there, else the first block, in the
// order read, whose range holds that cell; nullptr when there is none.
// Blocks may overlap (a block written inside an earlier, longer one): the
// cell then belongs to the block that starts at its Exp cell. The look-up by
// top-left cell keeps a sheet of many blocks linear; answers of the range
// walk are remembered per cell.
const TXLSReadII::TSharedFormula* TXLSReadII::FindSharedFormula(uint16_t row0, uint16_t col0) {
  const uint32_t key = uint32_t(row0) << 16 | col0;
  if (auto it = FSharedFormulaStarts.find(key); it != FSharedFormulaStarts.end()) return &FSharedFormulas[it->second];
  if (auto it = FSharedFormulaHits.find(key); it != FSharedFormulaHits.end()) return &FSharedFormulas[it->second];
  for (size_t i = 0; i < FSharedFormulas.size(); ++i) {
    const TSharedFormula& f = FSharedFormulas[i];
    if (f.Col1 <= col0 && col0 <= f.Col2 && f.Row1 <= row0 && row0 <= f.Row2) {
      FSharedFormulaHits.emplace(key, static_cast<uint32_t>(i));
      return &f;
    }
  }
  return nullptr;
}

// Reads count characters from r, going on in the CONTINUE records that
// follow while characters are missing. BIFF8 text (flags_form) starts with
// the flags byte of its characters, and so does each continued fragment;
// 8-bit text of older versions is decoded as a whole, as a double-byte
// character may straddle two records. A text whose characters end before
// count is cut short: "Unexpected end of data".
void TXLSReadII::ReadCharacters(TByteReader& r, size_t count, bool flags_form, WideString& text) {
  text.clear();
  if (count == 0) return;
  std::span<const uint8_t> body;
  auto next = [&] {
    if (FXLSStream.PeekHeader() != rid::CONTINUE || !ReadNextRecord(body)) throw EXLSError("Unexpected end of data");
    r = TByteReader(body);
  };
  if (!flags_form) {
    if (count <= r.remaining()) {  // the whole text in this record: no copy
      text = Text8(r.bytes(count));
      return;
    }
    std::vector<uint8_t> bytes;
    while (true) {
      const auto b = r.bytes(std::min(count - bytes.size(), r.remaining()));
      bytes.insert(bytes.end(), b.begin(), b.end());
      if (bytes.size() >= count) break;
      next();
    }
    text = Text8(bytes);
    return;
  }
  text.reserve(count);
  while (true) {
    const uint8_t flags = r.remaining() ? r.u8() : 0;
    const size_t width = (flags & 1) ? 2 : 1;
    const size_t n = std::min(count - text.size(), r.remaining() / width);
    const auto b = r.bytes(n * width);
    for (size_t i = 0; i < n; ++i) text.push_back(width == 2 ? U16(b.data() + 2 * i) : b[i]);
    if (text.size() >= count) break;
    next();
  }
}

// Reads the STRING record that follows (its header not yet read); false
// when the stream ends inside it.
bool TXLSReadII::ReadSTRING(WideString& text) {
  const uint16_t id = FXLSStream.PeekHeader();
  std::span<const uint8_t> body;
  if (!ReadNextRecord(body)) return false;
  TByteReader r(body);
  const size_t count = id == rid::STRING2 ? r.u8() : r.u16le();
  ReadCharacters(r, count, FVersion >= xvExcel97, text);
  return true;
}

// A special cached result (bytes 6 and 7 FFh): boolean, error, empty text, or
// a text that a STRING record carries.
void TXLSReadII::StoreSpecialResult(int col, int row, uint32_t xf, const uint8_t* res,
                                    std::span<const uint8_t> tokens, uint32_t cce) {
  TSheet& sheet = CurrSheet();
  switch (res[0]) {
    case 1: sheet.WriteRawBoolFormula(col, row, xf, KeepFormulaBytes(tokens), cce, res[2] != 0); break;
    case 2: sheet.WriteRawErrFormula(col, row, xf, KeepFormulaBytes(tokens), cce, res[2]); break;
    case 3:
      sheet.WriteRawStrFormula(col, row, xf, KeepFormulaBytes(tokens), cce, u"");
      // Writers that leave formulas to be calculated on opening store this
      // empty-text result as a placeholder, and they write no RECALCID; a
      // workbook saved after calculating has one. Without it the empty text
      // is no result.
      if (FVersion >= xvExcel97 && !FHasRecalcId) sheet.MarkNoResult(col, row);
      break;
    case 0: {
      uint16_t next = FXLSStream.PeekHeader();
      // The TABLE record of a data table stands between the formula and its
      // text; it is kept raw.
      if (next == rid::TABLE || next == rid::TABLE2) {
        std::span<const uint8_t> table;
        if (!ReadNextRecord(table)) return;
        CurrRecs->AddRec(Header.RecID, table);
        next = FXLSStream.PeekHeader();
      }
      if (IsSHRFMLA(next)) {
        Header.RecID = next;  // the failure names the record looked at
        throw EXLSError("Unxepected SHRFMLA");
      }
      // The text of the result is in the STRING record after the formula:
      // without one the cell's value is unknown.
      if (next != rid::STRING && next != rid::STRING2) throw EXLSError(kMissingSTRING);
      WideString text;
      if (ReadSTRING(text)) sheet.WriteRawStrFormula(col, row, xf, KeepFormulaBytes(tokens), cce, text);
      break;
    }
    default: break;
  }
}

void TXLSReadII::StoreArrayCell(int col, int row, uint32_t xf, const uint8_t* res,
                                std::span<const uint8_t> tokens, uint32_t cce, bool is_child) {
  TSheet& sheet = CurrSheet();
  if (FXLSStream.PeekHeader() == rid::STRING) {
    WideString text;
    if (ReadSTRING(text)) sheet.WriteRawStrArrayFormula(col, row, xf, KeepFormulaBytes(tokens), cce, text, KeepFormulaBytes(FLastARRAY), is_child);
  } else if (IsSpecial(res) && res[0] == 0) {
    throw EXLSError(kMissingSTRING);
  } else if (IsSpecial(res) && (res[0] == 1 || res[0] == 2)) {
    // A boolean or error result is not a number: the cell keeps that result
    // (as an ordinary formula cell) rather than the bytes read as a double.
    StoreSpecialResult(col, row, xf, res, tokens, cce);
  } else {
    sheet.WriteRawNumArrayFormula(col, row, xf, KeepFormulaBytes(tokens), cce, AsDouble(res), KeepFormulaBytes(FLastARRAY), is_child);
  }
}

void TXLSReadII::RecFORMULA(const TBIFFHeader& h, std::span<const uint8_t> body) {
  TByteReader r(body);
  if (h.RecID == kFORMULA && FVersion < xvExcel30) {
    // BIFF2: row, column, three attribute bytes, result, options, cce (8-bit).
    const uint16_t row = r.u16le();
    const uint8_t col = r.u8();
    r.skip(4);
    const uint8_t* res = r.bytes(8).data();
    r.skip(1);
    const uint8_t cce = r.u8();
    const auto tokens = body.subspan(17);
    if (IsSpecial(res))
      StoreSpecialResult(col, row, 0xFFFF, res, tokens, cce);
    else
      CurrSheet().WriteRawNumFormula(col, row, kBIFF2CellFormat, KeepFormulaBytes(tokens), cce, AsDouble(res));
    return;
  }
  const uint16_t row = r.u16le();
  const uint16_t col = r.u16le();
  const uint16_t xf = r.u16le();
  const uint8_t* res = r.bytes(8).data();
  const uint16_t options = r.u16le();

  if ((h.RecID == kFORMULA3 || h.RecID == kFORMULA4) && FBIFFVer != 6) {
    const uint16_t cce = r.u16le();
    const auto tokens = body.subspan(18);
    CurrSheet().WriteRawNumFormula(col, row, xf, KeepFormulaBytes(tokens), cce, AsDouble(res));
    if (IsSpecial(res)) StoreSpecialResult(col, row, xf, res, tokens.first(std::min<size_t>(cce, tokens.size())), cce);
    return;
  }

  r.skip(4);  // chn
  uint32_t cce = r.u16le();
  std::span<const uint8_t> tokens = body.subspan(22);
  const uint8_t first = tokens.empty() ? 0 : tokens[0];
  // An Exp token names the top-left cell of its shared or array formula.
  const uint16_t r0 = tokens.size() >= 5 ? U16(tokens.data() + 1) : 0;
  const uint16_t c0 = tokens.size() >= 5 ? U16(tokens.data() + 3) : 0;

  if ((options & 0x0008) && first == kPtgExp && tokens.size() >= 5) {
    // The first cell of a block is followed by the SHRFMLA record that holds
    // the block's tokens; array constants after them are not kept.
    if (IsSHRFMLA(FXLSStream.PeekHeader())) {
      std::span<const uint8_t> shr;
      if (!ReadNextRecord(shr)) return;
      TByteReader sr(shr);
      TSharedFormula f;
      f.Row1 = sr.u16le();
      f.Row2 = sr.u16le();
      f.Col1 = sr.u8();
      f.Col2 = sr.u8();
      sr.skip(2);
      const uint16_t len = sr.u16le();
      const auto ft = sr.bytes(std::min<size_t>(len, sr.remaining()));
      f.Formula.assign(ft.begin(), ft.end());
      FSharedFormulaStarts.emplace(uint32_t(f.Row1) << 16 | f.Col1, static_cast<uint32_t>(FSharedFormulas.size()));
      FSharedFormulas.push_back(std::move(f));
    }
    const TSharedFormula* found = FindSharedFormula(r0, c0);
    if (!found) {
      char msg[96];
      std::snprintf(msg, sizeof msg, "Fixup error in shared formula at C=%d,R=%d (%s)", col, row,
                    CellRef(col, row).c_str());
      throw EXLSError(msg);
    }
    FSharedTokens = found->Formula;
    FixupSharedFormula(FVersion == xvExcel97, FSharedTokens, col, row);
    cce = static_cast<uint32_t>(FSharedTokens.size());
    tokens = FSharedTokens;
  } else if (first == kPtgExp) {
    if (FXLSStream.PeekHeader() == rid::ARRAY) {
      std::span<const uint8_t> ab;
      if (!ReadNextRecord(ab)) return;
      FLastARRAY.assign(ab.begin(), ab.end());
      // Kept by its first cell as well: the cells of several array formulas
      // may come row by row, interleaved; the first ARRAY of a cell stays.
      if (ab.size() >= 6) FArrays.emplace(uint32_t(U16(ab.data())) << 16 | ab[4], FLastARRAY);
      StoreArrayCell(col, row, xf, res, tokens, cce, false);
      return;
    }
    if (tokens.size() >= 5)
      if (auto it = FArrays.find(uint32_t(r0) << 16 | c0); it != FArrays.end()) FLastARRAY = it->second;
    if (FLastARRAY.size() >= 6) {
      const uint16_t ar1 = U16(FLastARRAY.data()), ar2 = U16(FLastARRAY.data() + 2);
      const uint8_t ac1 = FLastARRAY[4], ac2 = FLastARRAY[5];
      if (ar1 <= row && row <= ar2 && ac1 <= col && col <= ac2) {
        StoreArrayCell(col, row, xf, res, tokens, cce, true);
        return;
      }
    }
    FLastARRAY.clear();
  }

  if (IsSpecial(res) && res[0] < 4)
    StoreSpecialResult(col, row, xf, res, tokens, cce);
  else if (cce != 0)
    CurrSheet().WriteRawNumFormula(col, row, xf, KeepFormulaBytes(tokens), cce, AsDouble(res));
}
