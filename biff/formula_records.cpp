// FORMULA records ([MS-XLS] 2.4.127) with the records that belong to them:
// STRING (the text result), SHRFMLA (tokens shared by a block of cells) and
// ARRAY (an array formula). The reader never calculates: a formula cell holds
// the cached result the file stores, and its token bytes for a writer.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "biff/record_ids.h"
#include "biff/xls_read.h"
#include "workbook/byte_reader.h"
#include "workbook/workbook.h"

namespace {

constexpr uint16_t kFORMULA = 0x0006;
constexpr uint16_t kFORMULA3 = 0x0206;
constexpr uint16_t kFORMULA4 = 0x0406;
constexpr uint16_t kSTRING = 0x0207;
constexpr uint16_t kSTRING2 = 0x0007;
constexpr uint16_t kSHRFMLA = 0x00BC;
constexpr uint16_t kSHRFMLA2 = 0x04BC;
constexpr uint16_t kARRAY = 0x0221;
constexpr uint16_t kTABLE = 0x0036;
constexpr uint16_t kTABLE2 = 0x0236;

constexpr uint8_t kPtgExp = 0x01;
constexpr uint32_t kBIFF2CellFormat = 15;

bool IsSpecial(const uint8_t* r) { return r[6] == 0xFF && r[7] == 0xFF; }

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
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Size of the token at t[pos] ([MS-XLS] 2.5.198), -1 for an unknown token.
// Sizes that depend on the token's own bytes read them only inside len.
int TokenSize(const uint8_t* t, size_t pos, size_t len, bool biff8) {
  const uint8_t ptg = t[pos];
  auto byte_at = [&](size_t off) -> int { return pos + off < len ? t[pos + off] : 0; };
  auto word_at = [&](size_t off) -> int { return pos + off + 1 < len ? U16(t + pos + off) : 0; };
  switch (ptg) {
    case 0x01: case 0x02: return 5;
    case 0x17:
      if (!biff8) return 2 + byte_at(1);
      return byte_at(2) == 0 ? 3 + byte_at(1) : 3 + 2 * byte_at(1);
    case 0x19: return byte_at(1) == 0x04 ? 6 + 2 * word_at(2) : 4;
    case 0x1C: case 0x1D: return 2;
    case 0x1E: return 3;
    case 0x1F: return 9;
    case 0x58: case 0x78: return 3;
    default: break;
  }
  if (ptg >= 0x03 && ptg <= 0x16) return 1;
  if (ptg == 0x1A || ptg == 0x1B) return 1;
  if (ptg < 0x20 || ptg >= 0x80) return -1;
  switch (ptg & 0x1F) {  // classed tokens: reference, value and array forms
    case 0x00: return 8;                            // Array
    case 0x01: return 3;                            // Func
    case 0x02: return 4;                            // FuncVar
    case 0x03: return biff8 ? 5 : 15;               // Name
    case 0x04: case 0x0A: return biff8 ? 5 : 4;     // Ref, RefErr
    case 0x05: case 0x0B: return biff8 ? 9 : 7;     // Area, AreaErr
    case 0x06: case 0x07: case 0x08: return 7 + word_at(1);  // MemArea, MemErr, MemNoMem
    case 0x09: case 0x0E: case 0x0F: return 3 + word_at(1);  // MemFunc, MemAreaN, MemNoMemN
    case 0x0C: return biff8 ? 5 : 4;                // RefN
    case 0x0D: return biff8 ? 9 : 7;                // AreaN
    case 0x19: return biff8 ? 7 : 25;               // NameX
    case 0x1A: case 0x1C: return biff8 ? 7 : 17;    // Ref3d, RefErr3d
    case 0x1B: case 0x1D: return biff8 ? 11 : 21;   // Area3d, AreaErr3d
    default: return -1;
  }
}

void FixRef8(uint8_t* row_p, uint8_t* col_p, int col, int row) {
  const uint16_t rw = U16(row_p);
  const uint16_t cw = U16(col_p);
  const int new_col = (cw & 0x4000) ? col + static_cast<int8_t>(cw & 0xFF) : (cw & 0xFF);
  const int new_row = (cw & 0x8000) ? row + rw : rw;
  Put16(row_p, static_cast<uint32_t>(new_row));
  Put16(col_p, ((cw & 0xC000) + static_cast<uint32_t>(new_col)) & 0xFFFF);
}

void FixRef5(uint8_t* row_p, uint8_t* col_p, int col, int row) {
  const uint16_t rw = U16(row_p);
  const int bits = (rw & 0x8000) ? (row + (rw & 0x3FFF)) % 16384 : (rw & 0x3FFF);
  Put16(row_p, (rw & 0xC000) | static_cast<uint32_t>(bits));
  if (rw & 0x4000) *col_p = static_cast<uint8_t>((col + *col_p) % 256);
}

}  // namespace

// Rewrites the relative references of shared tokens into absolute ones for
// the cell at (col, row).
void TXLSReadII::FixupSharedFormula(bool biff8, std::span<uint8_t> t, int col, int row) {
  size_t pos = 0;
  while (pos < t.size()) {
    const int size = TokenSize(t.data(), pos, t.size(), biff8);
    if (size < 0) {
      char msg[48];
      std::snprintf(msg, sizeof msg, "Unknown ptg[%.2X] in Shared Formula", t[pos]);
      throw EXLSError(msg);
    }
    if (pos + size > t.size()) break;  // the last token is cut off: leave it
    uint8_t* p = t.data() + pos;
    const uint8_t base = p[0] & 0x1F;
    if (base == 0x0C) {  // RefN → Ref
      p[0] = static_cast<uint8_t>(p[0] - 0x08);
      if (biff8) FixRef8(p + 1, p + 3, col, row);
      else FixRef5(p + 1, p + 3, col, row);
    } else if (base == 0x0D && p[0] >= 0x20) {  // AreaN → Area
      p[0] = static_cast<uint8_t>(p[0] - 0x08);
      if (biff8) {
        FixRef8(p + 1, p + 5, col, row);
        FixRef8(p + 3, p + 7, col, row);
      } else {
        FixRef5(p + 1, p + 5, col, row);
        FixRef5(p + 3, p + 6, col, row);
      }
    }
    pos += static_cast<size_t>(size);
  }
}

// Reads the STRING record that follows (its header not yet read). A BIFF8
// text longer than one record goes on in CONTINUE records, each starting with
// the flags byte of its characters.
WideString TXLSReadII::ReadSTRING() {
  TBIFFHeader h;
  FXLSStream.ReadHeader(h);
  Header = h;
  TByteReader r(FXLSStream.Read(h.Length));
  if (h.RecID == kSTRING2) {
    const uint8_t count = r.u8();
    return Text8(r.bytes(std::min<size_t>(count, r.remaining())));
  }
  const uint16_t count = r.u16le();
  if (FVersion < xvExcel97) return Text8(r.bytes(std::min<size_t>(count, r.remaining())));
  WideString s;
  uint8_t flags = r.remaining() ? r.u8() : 0;
  while (true) {
    const size_t width = (flags & 1) ? 2 : 1;
    const size_t n = std::min<size_t>(count - s.size(), r.remaining() / width);
    auto b = r.bytes(n * width);
    for (size_t i = 0; i < n; ++i) s.push_back(width == 2 ? U16(b.data() + 2 * i) : b[i]);
    if (s.size() >= count || FXLSStream.PeekHeader() != rid::CONTINUE) break;
    FXLSStream.ReadHeader(h);
    Header = h;
    r = TByteReader(FXLSStream.Read(h.Length));
    flags = r.remaining() ? r.u8() : 0;
  }
  return s;
}

// A special cached result (bytes 6 and 7 FFh): boolean, error, empty text, or
// a text that a STRING record carries.
void TXLSReadII::StoreSpecialResult(int col, int row, uint32_t xf, const uint8_t* res,
                                    std::span<const uint8_t> tokens, uint32_t cce) {
  TSheet& sheet = CurrSheet();
  switch (res[0]) {
    case 1: sheet.WriteRawBoolFormula(col, row, xf, tokens, cce, res[2] != 0); break;
    case 2: sheet.WriteRawErrFormula(col, row, xf, tokens, cce, res[2]); break;
    case 3: sheet.WriteRawStrFormula(col, row, xf, tokens, cce, u""); break;
    case 0: {
      uint16_t next = FXLSStream.PeekHeader();
      // The TABLE record of a data table stands between the formula and its
      // text; it is kept raw.
      if (next == kTABLE || next == kTABLE2) {
        TBIFFHeader th;
        FXLSStream.ReadHeader(th);
        CurrRecs->AddRec(th.RecID, FXLSStream.Read(th.Length));
        next = FXLSStream.PeekHeader();
      }
      if (next == kSHRFMLA || next == kSHRFMLA2) {
        Header.RecID = next;
        throw EXLSError("Unxepected SHRFMLA");
      }
      if (next == kSTRING || next == kSTRING2) sheet.WriteRawStrFormula(col, row, xf, tokens, cce, ReadSTRING());
      break;
    }
    default: break;
  }
}

void TXLSReadII::StoreArrayCell(int col, int row, uint32_t xf, const uint8_t* res,
                                std::span<const uint8_t> tokens, uint32_t cce, bool is_child) {
  TSheet& sheet = CurrSheet();
  if (FXLSStream.PeekHeader() == kSTRING) {
    sheet.WriteRawStrArrayFormula(col, row, xf, tokens, cce, ReadSTRING(), FLastARRAY, is_child);
  } else if (IsSpecial(res) && (res[0] == 1 || res[0] == 2)) {
    // A boolean or error result is not a number: the cell keeps that result
    // (as an ordinary formula cell) rather than the bytes read as a double.
    StoreSpecialResult(col, row, xf, res, tokens, cce);
  } else {
    sheet.WriteRawNumArrayFormula(col, row, xf, tokens, cce, AsDouble(res), FLastARRAY, is_child);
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
      CurrSheet().WriteRawNumFormula(col, row, kBIFF2CellFormat, tokens, cce, AsDouble(res));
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
    CurrSheet().WriteRawNumFormula(col, row, xf, tokens, cce, AsDouble(res));
    if (IsSpecial(res)) StoreSpecialResult(col, row, xf, res, tokens.first(std::min<size_t>(cce, tokens.size())), cce);
    return;
  }

  r.skip(4);  // chn
  uint32_t cce = r.u16le();
  std::span<const uint8_t> tokens = body.subspan(22);
  const uint8_t first = tokens.empty() ? 0 : tokens[0];

  if ((options & 0x0008) && first == kPtgExp && tokens.size() >= 5) {
    const uint16_t next = FXLSStream.PeekHeader();
    if (next == kSHRFMLA || next == kSHRFMLA2) {
      TBIFFHeader sh;
      FXLSStream.ReadHeader(sh);
      Header = sh;
      TByteReader sr(FXLSStream.Read(sh.Length));
      TSharedFormula f;
      f.Row1 = sr.u16le();
      f.Row2 = sr.u16le();
      f.Col1 = sr.u8();
      f.Col2 = sr.u8();
      sr.skip(2);
      const uint16_t len = sr.u16le();
      const auto ft = sr.bytes(std::min<size_t>(len, sr.remaining()));
      f.Formula.assign(ft.begin(), ft.end());
      FSharedFormulas.push_back(std::move(f));
    }
    const uint16_t r0 = U16(tokens.data() + 1);
    const uint16_t c0 = U16(tokens.data() + 3);
    const TSharedFormula* found = nullptr;
    for (const auto& f : FSharedFormulas)
      if (f.Col1 <= c0 && c0 <= f.Col2 && f.Row1 <= r0 && r0 <= f.Row2) {
        found = &f;
        break;
      }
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
    if (FXLSStream.PeekHeader() == kARRAY) {
      TBIFFHeader ah;
      FXLSStream.ReadHeader(ah);
      Header = ah;
      const auto ab = FXLSStream.Read(ah.Length);
      FLastARRAY.assign(ab.begin(), ab.end());
      StoreArrayCell(col, row, xf, res, tokens, cce, false);
      return;
    }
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
    CurrSheet().WriteRawNumFormula(col, row, xf, tokens, cce, AsDouble(res));
}
