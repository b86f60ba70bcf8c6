#include "app/record_rules.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Weights of ID characters 1 to 17 and the check characters indexed by the
// weighted sum mod 11 (GB 11643).
constexpr int kIdWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
constexpr char16_t kIdCheckChars[11] = {u'1', u'0', u'X', u'9', u'8', u'7',
                                        u'6', u'5', u'4', u'3', u'2'};
// Forbidden digit pairs at mobile positions 2-3.
constexpr const char16_t* kMobileBadPairs[] = {u"10", u"11", u"12"};

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

char16_t FoldChar(char16_t c) {
  if (c >= u'A' && c <= u'Z') return char16_t(c + 32);
  if (c < 0x80) return c;
  // Latin-1 capitals except the multiplication sign.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 32);
  // Latin Extended-A: capitals at even codes.
  if (c >= 0x100 && c <= 0x137 && c % 2 == 0) return char16_t(c + 1);
  if (c >= 0x139 && c <= 0x148 && c % 2 == 1) return char16_t(c + 1);
  if (c >= 0x14A && c <= 0x177 && c % 2 == 0) return char16_t(c + 1);
  // Greek and Cyrillic capitals.
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return char16_t(c + 32);
  if (c >= 0x410 && c <= 0x42F) return char16_t(c + 32);
  if (c >= 0x400 && c <= 0x40F) return char16_t(c + 80);
  // Full-width Latin capitals.
  if (c >= 0xFF21 && c <= 0xFF3A) return char16_t(c + 32);
  return c;
}

}  // namespace

std::u16string_view TrimmedView(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= 32) ++b;
  while (e > b && s[e - 1] <= 32) --e;
  return s.substr(b, e - b);
}

void TrimInPlace(WideString& s) {
  size_t e = s.size();
  while (e > 0 && s[e - 1] <= 32) --e;
  size_t b = 0;
  while (b < e && s[b] <= 32) ++b;
  // Nearly every value has nothing to trim.
  if (e != s.size()) s.resize(e);
  if (b != 0) s.erase(0, b);
}

WideString TrimText(WideString s) {
  TrimInPlace(s);
  return s;
}

void UpperAsciiInPlace(WideString& s) {
  char16_t* p = s.data();
  char16_t* const e = p + s.size();
#if defined(__SSE2__)
  // Eight characters at a time: 20h off each one from 'a' to 'z'.
  const __m128i a = _mm_set1_epi16(u'a'), span = _mm_set1_epi16(25), step = _mm_set1_epi16(32);
  for (; e - p >= 8; p += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // c - 'a' wraps below 'a': a lower-case letter is what stays within 25.
    const __m128i lower = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(v, a), span), _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_sub_epi16(v, _mm_and_si128(lower, step)));
  }
#endif
  for (; p < e; ++p)
    if (*p >= u'a' && *p <= u'z') *p = char16_t(*p - 32);
}

WideString UpperAscii(WideString s) {
  UpperAsciiInPlace(s);
  return s;
}

void FoldCaseInPlace(char16_t* text, size_t length) {
  for (size_t i = 0; i < length; ++i) text[i] = FoldChar(text[i]);
}

WideString FoldCase(WideString s) {
  FoldCaseInPlace(s.data(), s.size());
  return s;
}

bool IsNameValid(std::u16string_view s) { return TrimmedView(s).size() > 1; }

bool IsIdCardValid(std::u16string_view s) {
  if (s.size() != 18) return false;
  int sum = 0;
  for (size_t i = 0; i < 17; ++i) {
    if (!IsDigit(s[i])) return false;
    sum += (s[i] - u'0') * kIdWeights[i];
  }
  return s[17] == kIdCheckChars[sum % 11];
}

char16_t IdCheckChar(std::u16string_view first17) {
  if (first17.size() < 17) return 0;
  int sum = 0;
  for (size_t i = 0; i < 17; ++i) {
    if (!IsDigit(first17[i])) return 0;
    sum += (first17[i] - u'0') * kIdWeights[i];
  }
  return kIdCheckChars[sum % 11];
}

bool IsMobileValid(std::u16string_view text) {
  const std::u16string_view s = TrimmedView(text);
  if (s.empty()) return true;
  if (s.size() != 11) return false;
  for (char16_t c : s)
    if (!IsDigit(c)) return false;
  if (s[0] != u'1') return false;
  const std::u16string_view pair = s.substr(1, 2);
  for (const char16_t* bad : kMobileBadPairs)
    if (pair == bad) return false;
  return true;
}
