#include "biff/ptg_size.h"

#include <cstdio>

#include "workbook/types.h"

namespace {

uint8_t At8(std::span<const uint8_t> t, size_t pos) { return pos < t.size() ? t[pos] : 0; }
uint16_t At16(std::span<const uint8_t> t, size_t pos) {
  return pos + 1 < t.size() ? static_cast<uint16_t>(t[pos] | t[pos + 1] << 8) : 0;
}

[[noreturn]] void UnknownPtg(uint8_t id) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "Unknown ptg[%.2X] in Shared Formula", id);
  throw EXLSError(buf);
}

}  // namespace

size_t PtgSize(std::span<const uint8_t> t, size_t pos, bool biff8) {
  const uint8_t id = t[pos];
  switch (id) {
    case 0x01: case 0x02:  // Exp, Tbl
      return 5;
    case 0x17: {  // Str
      const size_t n = At8(t, pos + 1);
      if (!biff8) return 2 + n;
      return At8(t, pos + 2) == 0 ? 3 + n : 3 + 2 * n;
    }
    case 0x19:  // Attr; AttrChoose carries a jump table
      return At8(t, pos + 1) == 0x04 ? 6 + 2 * size_t(At16(t, pos + 2)) : 4;
    case 0x1C: case 0x1D: return 2;  // Err, Bool
    case 0x1E: return 3;             // Int
    case 0x1F: return 9;             // Num
    case 0x20: case 0x40: case 0x60: return 8;  // Array
    case 0x21: case 0x41: case 0x61: return 3;  // Func
    case 0x22: case 0x42: case 0x62: return 4;  // FuncVar
    case 0x23: case 0x43: case 0x63: return biff8 ? 5 : 15;  // Name
    case 0x24: case 0x44: case 0x64: case 0x2A: case 0x4A: case 0x6A:  // Ref, RefErr
    case 0x2C: case 0x4C: case 0x6C:                                    // RefN
      return biff8 ? 5 : 4;
    case 0x25: case 0x45: case 0x65: case 0x2B: case 0x4B: case 0x6B:  // Area, AreaErr
    case 0x2D: case 0x4D: case 0x6D:                                    // AreaN
      return biff8 ? 9 : 7;
    case 0x26: case 0x46: case 0x66: case 0x27: case 0x47: case 0x67: case 0x28: case 0x48: case 0x68:
      return 7 + size_t(At16(t, pos + 1));  // MemArea, MemErr, MemNoMem and their sub-expression
    case 0x29: case 0x49: case 0x69: case 0x2E: case 0x4E: case 0x6E: case 0x2F: case 0x4F: case 0x6F:
      return 3 + size_t(At16(t, pos + 1));  // MemFunc, MemAreaN, MemNoMemN
    case 0x39: case 0x59: case 0x79: return biff8 ? 7 : 25;  // NameX
    case 0x3A: case 0x5A: case 0x7A: case 0x3C: case 0x5C: case 0x7C:
      return biff8 ? 7 : 17;  // Ref3d, RefErr3d
    case 0x3B: case 0x5B: case 0x7B: case 0x3D: case 0x5D: case 0x7D:
      return biff8 ? 11 : 21;  // Area3d, AreaErr3d
    case 0x58: case 0x78: return 3;
    default:
      if (id >= 0x03 && id <= 0x16) return 1;  // operators, Paren, MissArg
      if (id == 0x1A || id == 0x1B) return 1;
      UnknownPtg(id);
  }
}

size_t ArrayConstantsSize(std::span<const uint8_t> data, size_t cce) {
  if (cce > data.size()) cce = data.size();
  const std::span<const uint8_t> tokens = data.first(cce);
  size_t extra = 0;
  for (size_t pos = 0; pos < tokens.size();) {
    const uint8_t id = tokens[pos];
    pos += PtgSize(tokens, pos, true);
    if (id != 0x20 && id != 0x40 && id != 0x60) continue;
    // One constant block ([MS-XLS] 2.5.198.8 PtgExtraArray): columns - 1,
    // rows - 1, then the values row by row.
    size_t p = cce + extra;
    if (p + 3 > data.size()) return data.size() - cce;
    const size_t cols = size_t(data[p]) + 1;
    const size_t rows = size_t(At16(data, p + 1)) + 1;
    p += 3;
    for (size_t i = 0, n = cols * rows; i < n && p < data.size(); ++i) {
      if (data[p] == 0x02) {  // text: type, 16-bit count, option byte, characters
        const size_t c = At16(data, p + 1);
        p += 4 + (At8(data, p + 3) == 1 ? 2 * c : c);
      } else {
        p += 9;
      }
    }
    if (p > data.size()) p = data.size();
    extra = p - cce;
  }
  return extra;
}

namespace {

void Put16(std::span<uint8_t> t, size_t pos, uint16_t v) {
  t[pos] = static_cast<uint8_t>(v);
  t[pos + 1] = static_cast<uint8_t>(v >> 8);
}

// BIFF8: 16-bit row; 16-bit column field with the column in bits 0-7, bit 14
// column relative, bit 15 row relative.
void FixRef8(std::span<uint8_t> t, size_t row_at, size_t col_at, uint16_t col, uint16_t row) {
  const uint16_t r = At16(t, row_at);
  const uint16_t c = At16(t, col_at);
  const int new_col = (c & 0x4000) ? col + static_cast<int8_t>(c & 0xFF) : (c & 0xFF);
  const uint32_t new_row = (c & 0x8000) ? uint32_t(row) + r : r;
  Put16(t, row_at, static_cast<uint16_t>(new_row));
  Put16(t, col_at, static_cast<uint16_t>((c & 0xC000) + new_col));
}

// BIFF5: row word with the row in bits 0-13, bit 14 column relative, bit 15
// row relative; 8-bit column.
void FixRef5(std::span<uint8_t> t, size_t row_at, size_t col_at, uint16_t col, uint16_t row) {
  const uint16_t w = At16(t, row_at);
  uint16_t bits = w & 0x3FFF;
  if (w & 0x8000) bits = static_cast<uint16_t>((row + bits) % 16384);
  Put16(t, row_at, static_cast<uint16_t>((w & 0xC000) | bits));
  if (w & 0x4000) t[col_at] = static_cast<uint8_t>((col + t[col_at]) % 256);
}

}  // namespace

void FixupSharedFormula(bool biff8, std::span<uint8_t> t, uint16_t col, uint16_t row) {
  for (size_t pos = 0; pos < t.size();) {
    const uint8_t id = t[pos];
    const size_t size = PtgSize(t, pos, biff8);
    const bool whole = pos + size <= t.size();  // a cut-off token is left alone
    switch (id) {
      case 0x2C: case 0x4C: case 0x6C:  // RefN -> Ref
        if (!whole) break;
        t[pos] = static_cast<uint8_t>(id - 0x08);
        if (biff8)
          FixRef8(t, pos + 1, pos + 3, col, row);
        else
          FixRef5(t, pos + 1, pos + 3, col, row);
        break;
      case 0x2D: case 0x4D: case 0x6D:  // AreaN -> Area
        if (!whole) break;
        t[pos] = static_cast<uint8_t>(id - 0x08);
        if (biff8) {
          FixRef8(t, pos + 1, pos + 5, col, row);
          FixRef8(t, pos + 3, pos + 7, col, row);
        } else {
          FixRef5(t, pos + 1, pos + 5, col, row);
          FixRef5(t, pos + 3, pos + 6, col, row);
        }
        break;
      default: break;
    }
    pos += size;
  }
}
