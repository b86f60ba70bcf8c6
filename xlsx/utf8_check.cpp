/*
 * Validates UTF-8 as a state machine whose place inside a sequence lives in the object, so pieces
 * may be split anywhere. Check takes the pieces in order, and End, called after the last, turns a
 * sequence still open into an error. The first error sticks, and later Check calls return false at
 * once.
 */
#include "xlsx/utf8_check.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// One bit for each of the 32 bytes at p that is above 7F.
inline uint32_t HighBits32(const uint8_t* p) {
#if defined(__SSE2__)
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  return static_cast<uint32_t>(_mm_movemask_epi8(a)) | static_cast<uint32_t>(_mm_movemask_epi8(b)) << 16;
#else
  uint32_t m = 0;
  for (int k = 0; k < 32; ++k) m |= uint32_t(p[k] >> 7) << k;
  return m;
#endif
}

// A three-byte character without the lead bytes E0 and ED, whose second
// byte has a narrower range: nearly every CJK character.
inline bool PlainThreeByte(const uint8_t* p) {
  return p[0] >= 0xE1 && p[0] <= 0xEF && p[0] != 0xED && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80;
}

}  // namespace

bool TUtf8Check::Check(const uint8_t* p, size_t n) {
  if (bad_ != kValid) return false;
  auto Fail = [&] {
    bad_ = seq_start_;
    return false;
  };
  size_t i = 0;
  while (i < n) {
    if (need_ == 0) {
      for (;;) {
        if (i + 64 <= n) {
          // Bit k stands for byte i + k: a first high byte at i + 35 makes the trailing zero count
          // 35.
          const uint64_t m = HighBits32(p + i) | uint64_t{HighBits32(p + i + 32)} << 32;
          if (m == 0) {
            i += 64;
            continue;
          }
          i += static_cast<size_t>(std::countr_zero(m));
        } else {
          while (i < n && p[i] < 0x80) ++i;
        }
        break;
      }
      while (i + 2 < n && PlainThreeByte(p + i)) i += 3;
      if (i >= n) break;
      const uint8_t c = p[i];
      if (c < 0x80) continue;
      // Counted from the first piece, so it still holds when a later piece breaks the sequence.
      seq_start_ = offset_ + i;
      lo_ = 0x80;
      hi_ = 0xBF;
      if (c >= 0xC2 && c <= 0xDF) {
        need_ = 1;
      } else if (c >= 0xE0 && c <= 0xEF) {
        need_ = 2;
        // E0 9F BF would spell U+07FF, which fits in two bytes.
        if (c == 0xE0) lo_ = 0xA0;
        if (c == 0xED) hi_ = 0x9F;  // no surrogates
      } else if (c >= 0xF0 && c <= 0xF4) {
        need_ = 3;
        if (c == 0xF0) lo_ = 0x90;
        if (c == 0xF4) hi_ = 0x8F;  // nothing above U+10FFFF
      } else {
        return Fail();
      }
      ++i;
      continue;
    }
    const uint8_t c = p[i];
    if (c < lo_ || c > hi_) return Fail();
    // Only the second byte can have a narrowed range, so it is widened again for the rest.
    lo_ = 0x80;
    hi_ = 0xBF;
    --need_;
    ++i;
  }
  offset_ += n;
  return true;
}

bool TUtf8Check::End() {
  if (bad_ == kValid && need_) bad_ = seq_start_;
  return bad_ == kValid;
}

