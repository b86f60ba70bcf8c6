// RK numbers ([MS-XLS] 2.5.217): a 30-bit integer or the upper 30 bits of an
// IEEE double, optionally divided by 100.
#pragma once

#include <cstdint>
#include <cstring>

inline double DecodeRK(uint32_t rk) {
  double v;
  if (rk & 0x02) {
    v = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    const uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, sizeof v);
  }
  return (rk & 0x01) ? v / 100 : v;
}
