#include "workbook/crc32.h"

#include <array>
#include <cstring>

#include "platform/deflate.h"

namespace {

// Slicing-by-8 tables of the reflected polynomial: table k advances a byte
// through k further zero bytes.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeTables() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i)
    for (int k = 1; k < 8; ++k) t[k][i] = t[0][t[k - 1][i] & 0xFF] ^ (t[k - 1][i] >> 8);
  return t;
}
constexpr auto kTables = MakeTables();

// Most hashed texts are a few dozen bytes: a call into the library and its
// set-up would cost more than the bytes.
constexpr size_t kShort = 64;

}  // namespace

uint32_t HashUpdate(uint32_t hash, const void* data, size_t size) {
  if (size == 0) return hash;
  // The library inverts on entry and exit; undo both to keep the raw register.
  if (size > kShort) return ~Crc32(~hash, data, size);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t c = hash;
  for (; size >= 8; size -= 8, p += 8) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    lo ^= c;  // little-endian: the first byte is the low one
    c = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^ kTables[4][lo >> 24] ^
        kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^ kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
  }
  for (; size; --size, ++p) c = kTables[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return c;
}
