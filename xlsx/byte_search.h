// Searches over the bytes of an XML part for the short stretches between
// markup: attribute values, cell texts, the blanks between tags. Sixteen
// bytes are compared at a time where the processor has the instructions
// (every x86-64 processor does); the rest byte by byte. A library call would
// cost more than the few bytes these usually span.
#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The first ch in [p, e), or nullptr.
inline const char* FindByte(const char* p, const char* e, char ch) {
#if defined(__SSE2__)
  const __m128i want = _mm_set1_epi8(ch);
  for (; e - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want)));
    if (m) return p + __builtin_ctz(m);
  }
#endif
  for (; p < e; ++p)
    if (*p == ch) return p;
  return nullptr;
}

// True when no byte of [p, e) is 80h or above or one of a, b, c.
inline bool NoneOf(const char* p, const char* e, char a, char b, char c) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
  for (; e - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)), _mm_cmpeq_epi8(v, vc));
    // The sign bit of each byte is set by 80h and above and by every hit.
    if (_mm_movemask_epi8(_mm_or_si128(v, hit))) return false;
  }
#endif
  for (; p < e; ++p) {
    const unsigned char u = static_cast<unsigned char>(*p);
    if (u >= 0x80 || *p == a || *p == b || *p == c) return false;
  }
  return true;
}
