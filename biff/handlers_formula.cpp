// FORMULA records ([MS-XLS] 2.4.127) and the records read together with
// them: STRING (the text result), SHRFMLA (the tokens of a shared formula)
// and ARRAY (an array formula). Formulas are never calculated: a formula cell
// keeps the result the file cached and the token bytes.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "biff/ptg_size.h"
#include "biff/record_ids.h"
#include "biff/xls_read.h"
#include "workbook/byte_reader.h"
#include "workbook/model_settings.h"
#include "workbook/workbook.h"

namespace {

constexpr uint16_t kBIFF2CellFormat = 0xFFFF;  // the cell store turns it into format 15
constexpr uint8_t kPtgExp = 0x01;

// The cached result is no number when its last two bytes are FFh; the first
// byte then gives the kind.
enum : uint8_t { kResultText = 0, kResultBool = 1, kResultError = 2, kResultEmpty = 3 };
bool IsSpecialResult(const uint8_t* r) { return r[6] == 0xFF && r[7] == 0xFF; }

double ResultAsDouble(const uint8_t* r) {
  double d;
  std::memcpy(&d, r, 8);
  return d;
}

bool IsSHRFMLA(uint16_t id) { return id == rid::SHRFMLA || id == rid::SHRFMLA5; }

// Column letters of an A1 reference as the fix-up error shows them.
std::string CellRefA1(uint16_t col, uint16_t row) {
  std::string s;
  if (col < 26) {
    s += static_cast<char>('A' + col);
  } else {
    s += static_cast<char>(64 + col / 26);
    s += static_cast<char>(65 + col % 26);
  }
  return s + std::to_string(row + 1);
}

}  // namespace

void TXLSReadII::RecFORMULA(const TBIFFHeader& h, std::span<const uint8_t> body) {
  if (h.RecID == rid::FORMULA) {
    if (FVersion < xvExcel30)
      RecFORMULA2(body);
    else
      RecFORMULA8(body);
  } else if (FBIFFVer == 6) {
    RecFORMULA8(body);
  } else {
    RecFORMULA34(body);
  }
}

bool TXLSReadII::ReadNextRecord(std::span<const uint8_t>& body) {
  TBIFFHeader h;
  if (!FXLSStream.ReadHeader(h)) return false;
  Header = h;  // a failure from here on names this record
  body = FXLSStream.Read(h.Length);
  return body.size() == h.Length;
}

// STRING ([MS-XLS] 2.4.268): a text longer than one record goes on in
// CONTINUE records; in BIFF8 each of them starts with its own option byte.
bool TXLSReadII::ReadStringRecord(WideString& text) {
  const uint16_t id = FXLSStream.PeekHeader();
  std::span<const uint8_t> body;
  if (!ReadNextRecord(body)) return false;
  TByteReader r(body);
  text.clear();
  size_t count;
  bool wide = false;
  if (id == rid::STRING2) {
    count = r.u8();
  } else {
    count = r.u16le();
    if (FVersion >= xvExcel97 && count > 0) wide = r.u8() == 1;
  }
  std::vector<uint8_t> bytes8;  // 8-bit text of BIFF5 and older, decoded at the end
  for (;;) {
    if (wide) {
      const size_t n = std::min(count, r.remaining() / 2);
      auto b = r.bytes(2 * n);
      for (size_t i = 0; i < n; ++i) text.push_back(static_cast<char16_t>(b[2 * i] | b[2 * i + 1] << 8));
      count -= n;
    } else {
      const size_t n = std::min(count, r.remaining());
      auto b = r.bytes(n);
      if (FVersion >= xvExcel97)
        text.append(b.begin(), b.end());
      else
        bytes8.insert(bytes8.end(), b.begin(), b.end());
      count -= n;
    }
    if (count == 0 || FXLSStream.PeekHeader() != rid::CONTINUE) break;
    if (!ReadNextRecord(body)) break;
    r = TByteReader(body);
    if (FVersion >= xvExcel97 && !r.empty()) wide = r.u8() == 1;
  }
  if (FVersion < xvExcel97) text = Text8(bytes8);
  return true;
}

// BIFF5/BIFF8 layout: row, column, XF, result (8), options (2), chn (4), cce (2), tokens.
void TXLSReadII::RecFORMULA8(std::span<const uint8_t> body) {
  TByteReader r(body);
  const uint16_t row = r.u16le();
  const uint16_t col = r.u16le();
  const uint16_t xf = r.u16le();
  const uint8_t* result = r.bytes(8).data();
  const uint16_t options = r.u16le();
  r.skip(4);
  uint32_t cce = r.u16le();
  std::span<const uint8_t> tokens = body.subspan(22);

  if (!tokens.empty() && tokens[0] == kPtgExp) {
    TByteReader exp(tokens);
    exp.skip(1);
    const uint16_t row0 = exp.u16le();
    const uint16_t col0 = exp.u16le();
    if (options & 0x0008) {
      // A cell of a shared formula: the first cell of the block is followed
      // by the SHRFMLA record that holds the block's tokens.
      if (IsSHRFMLA(FXLSStream.PeekHeader())) {
        std::span<const uint8_t> shr;
        if (!ReadNextRecord(shr)) return;
        ReadSHRFMLA(shr);
      }
      const TSharedFormula& f = FindSharedFormula(row0, col0, col, row);
      FTokens.assign(f.Formula.begin(), f.Formula.end());
      FixupSharedFormula(FVersion >= xvExcel97, FTokens, col, row);
      tokens = FTokens;
      cce = static_cast<uint32_t>(FTokens.size());
    } else {
      // An array formula: its first cell is followed by the ARRAY record,
      // the other cells refer to that first cell. The ARRAY records of the
      // substream are kept by their first cell, as the cells of several
      // array formulas may come row by row, interleaved.
      if (FXLSStream.PeekHeader() == rid::ARRAY) {
        std::span<const uint8_t> arr;
        if (!ReadNextRecord(arr)) return;
        FLastARRAY.assign(arr.begin(), arr.end());
        if (arr.size() >= 6) {
          const uint32_t key = uint32_t(arr[0] | arr[1] << 8) << 16 | arr[4];
          FArrays.emplace(key, FLastARRAY);  // the first ARRAY of a cell stays
        }
        StoreArrayFormulaCell(col, row, xf, result, tokens, cce, false);
        return;
      }
      if (auto it = FArrays.find(uint32_t(row0) << 16 | col0); it != FArrays.end()) FLastARRAY = it->second;
      if (FLastARRAY.size() >= 6) {
        TByteReader a(FLastARRAY);
        const uint16_t r1 = a.u16le(), r2 = a.u16le();
        const uint8_t c1 = a.u8(), c2 = a.u8();
        if (row >= r1 && row <= r2 && col >= c1 && col <= c2) {
          StoreArrayFormulaCell(col, row, xf, result, tokens, cce, true);
          return;
        }
      }
      FLastARRAY.clear();
    }
  }
  if (IsSpecialResult(result) && result[0] <= kResultEmpty) {
    FormulaSpecialResult(col, row, xf, result, tokens, cce);
  } else if (cce != 0) {
    CurrSheet().WriteRawNumFormula(col, row, xf, tokens, cce, ResultAsDouble(result));
  }
}

// The cells of an array formula keep the ARRAY record. A text result comes
// in a STRING record; a boolean, error or empty-text result is kept as its
// text, so that the cell shows what the file cached.
void TXLSReadII::StoreArrayFormulaCell(uint16_t col, uint16_t row, uint32_t xf, const uint8_t* result,
                                       std::span<const uint8_t> tokens, uint32_t cce, bool is_child) {
  TSheet& sheet = CurrSheet();
  if (FXLSStream.PeekHeader() == rid::STRING) {
    WideString text;
    if (!ReadStringRecord(text)) return;
    sheet.WriteRawStrArrayFormula(col, row, xf, tokens, cce, text, FLastARRAY, is_child);
  } else if (IsSpecialResult(result) && result[0] <= kResultEmpty) {
    WideString text;
    if (result[0] == kResultBool)
      text = result[2] ? GetStrTRUE() : GetStrFALSE();
    else if (result[0] == kResultError)
      text = ErrorText(ErrorFromBiffCode(result[2]));
    sheet.WriteRawStrArrayFormula(col, row, xf, tokens, cce, text, FLastARRAY, is_child);
  } else {
    sheet.WriteRawNumArrayFormula(col, row, xf, tokens, cce, ResultAsDouble(result), FLastARRAY, is_child);
  }
}

void TXLSReadII::FormulaSpecialResult(uint16_t col, uint16_t row, uint32_t xf, const uint8_t* result,
                                      std::span<const uint8_t> tokens, uint32_t cce) {
  TSheet& sheet = CurrSheet();
  switch (result[0]) {
    case kResultBool: sheet.WriteRawBoolFormula(col, row, xf, tokens, cce, result[2] != 0); break;
    case kResultError: sheet.WriteRawErrFormula(col, row, xf, tokens, cce, result[2]); break;
    case kResultEmpty: sheet.WriteRawStrFormula(col, row, xf, tokens, cce, u""); break;
    case kResultText: {
      uint16_t next = FXLSStream.PeekHeader();
      // The TABLE record of a data table stands between the FORMULA and
      // its STRING; it is kept raw.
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
      if (next != rid::STRING && next != rid::STRING2) return;
      WideString text;
      if (!ReadStringRecord(text)) return;
      sheet.WriteRawStrFormula(col, row, xf, tokens, cce, text);
      break;
    }
    default: break;
  }
}

// BIFF3/BIFF4 layout: row, column, XF, result (8), options (2), cce (2), tokens.
void TXLSReadII::RecFORMULA34(std::span<const uint8_t> body) {
  TByteReader r(body);
  const uint16_t row = r.u16le();
  const uint16_t col = r.u16le();
  const uint16_t xf = r.u16le();
  const uint8_t* result = r.bytes(8).data();
  r.skip(2);
  const uint16_t cce = r.u16le();
  const std::span<const uint8_t> tokens = body.subspan(18);
  CurrSheet().WriteRawNumFormula(col, row, xf, tokens, cce, ResultAsDouble(result));
  if (IsSpecialResult(result))
    FormulaSpecialResult(col, row, xf, result, tokens.first(std::min<size_t>(cce, tokens.size())), cce);
}

// BIFF2 layout: row, column, three attribute bytes, result (8), options (1), cce (1), tokens.
void TXLSReadII::RecFORMULA2(std::span<const uint8_t> body) {
  TByteReader r(body);
  const uint16_t row = r.u16le();
  const uint8_t col = r.u8();
  r.skip(4);
  const uint8_t* result = r.bytes(8).data();
  r.skip(1);
  const uint8_t cce = r.u8();
  const std::span<const uint8_t> tokens = body.subspan(17);
  if (IsSpecialResult(result))
    FormulaSpecialResult(col, row, kBIFF2CellFormat, result, tokens, cce);
  else
    CurrSheet().WriteRawNumFormula(col, row, 15, tokens, cce, ResultAsDouble(result));
}

// SHRFMLA ([MS-XLS] 2.4.260): the block's range, reserved byte, use count,
// cce and the tokens; array constants may follow and are not kept.
void TXLSReadII::ReadSHRFMLA(std::span<const uint8_t> body) {
  TByteReader r(body);
  TSharedFormula f;
  f.Row1 = r.u16le();
  f.Row2 = r.u16le();
  f.Col1 = r.u8();
  f.Col2 = r.u8();
  r.skip(2);
  const uint16_t len = r.u16le();
  auto tokens = r.bytes(std::min<size_t>(len, r.remaining()));
  f.Formula.assign(tokens.begin(), tokens.end());
  FSharedFormulas.push_back(std::move(f));
}

// The first block, in the order read, whose range holds the block's top-left
// cell (row0, col0). Answers are remembered per top-left cell: an entry read
// later never takes the place of an earlier one, so a remembered answer stays
// right and every cell of a block after the first costs one look-up.
const TXLSReadII::TSharedFormula& TXLSReadII::FindSharedFormula(uint16_t row0, uint16_t col0, uint16_t col,
                                                              uint16_t row) {
  const uint32_t key = uint32_t(row0) << 16 | col0;
  if (auto it = FSharedFormulaHits.find(key); it != FSharedFormulaHits.end()) return FSharedFormulas[it->second];
  for (size_t i = 0; i < FSharedFormulas.size(); ++i) {
    const TSharedFormula& f = FSharedFormulas[i];
    if (col0 >= f.Col1 && col0 <= f.Col2 && row0 >= f.Row1 && row0 <= f.Row2) {
      FSharedFormulaHits.emplace(key, static_cast<uint32_t>(i));
      return f;
    }
  }
  char buf[96];
  std::snprintf(buf, sizeof buf, "Fixup error in shared formula at C=%d,R=%d (%s)", col, row,
                CellRefA1(col, row).c_str());
  throw EXLSError(buf);
}

void TXLSReadII::ClearSharedFormulas() {
  FSharedFormulas.clear();
  FSharedFormulaHits.clear();
  FArrays.clear();
}

void TXLSReadII::FixupSharedFormula(bool biff8, std::span<uint8_t> tokens, int col, int row) {
  ::FixupSharedFormula(biff8, tokens, static_cast<uint16_t>(col), static_cast<uint16_t>(row));
}
