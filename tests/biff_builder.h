// Builds BIFF record streams in memory for tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Little-endian bytes for record streams. A TBody is filled by chained calls, each returning the
// body itself, and TRecords appends it behind a four-byte header of id and body length, so its
// vector grows into one continuous stream.
struct TBody {
  std::vector<uint8_t> b;
  TBody& u8(uint8_t v) { b.push_back(v); return *this; }
  TBody& u16(uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); return *this; }
  TBody& u32(uint32_t v) { u16(uint16_t(v)); return u16(uint16_t(v >> 16)); }
  TBody& f64(double d) { uint64_t x; std::memcpy(&x, &d, 8); u32(uint32_t(x)); return u32(uint32_t(x >> 32)); }
  TBody& bytes(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); return *this; }
  TBody& wide(const std::u16string& s) { for (char16_t c : s) u16(c); return *this; }
  TBody& zeros(size_t n) { b.insert(b.end(), n, 0); return *this; }
};

struct TRecords {
  std::vector<uint8_t> bytes;
  TRecords& add(uint16_t id, const TBody& body) { return add(id, body.b); }
  TRecords& add(uint16_t id, const std::vector<uint8_t>& body) {
    TBody h;
    // The length field is 16 bits wide, so a body must stay below 65536 bytes.
    h.u16(id).u16(uint16_t(body.size()));
    bytes.insert(bytes.end(), h.b.begin(), h.b.end());
    bytes.insert(bytes.end(), body.begin(), body.end());
    return *this;
  }
};
