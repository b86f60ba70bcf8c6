/*
 * Writes a double as text by one of three routes: fixed words for special values, plain digits for
 * whole numbers below 10^15, and rounding to 15 digits for the rest. The last route trims trailing
 * zeros and then chooses fixed or exponent notation by the size of the number. Text is appended,
 * so what the caller already holds in out is kept.
 */
#include "workbook/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

WideString FloatToGeneralText(double value) {
  WideString out;
  AppendGeneralText(value, out);
  return out;
}

void AppendGeneralText(double value, WideString& out) {
  if (std::isnan(value)) {
    out += u"NAN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? u"-INF" : u"INF";
    return;
  }
  // Negative zero compares equal to 0 too, so it gets no minus sign.
  if (value == 0) {
    out += u'0';
    return;
  }

  // Whole numbers below 10^15 (mobile numbers, counts, codes) are exact in a
  // double and have at most 15 digits: their text is just their digits.
  if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
    // Two digits per division, from the back.
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // Room for 15 digits and a sign, with one to spare.
    char16_t buf[17];
    char16_t* const end = buf + sizeof buf / sizeof buf[0];
    char16_t* p = end;
    uint64_t v = static_cast<uint64_t>(std::fabs(value));
    // For 12305 the loop writes 05, then 23, and leaves 1 for the line after it. For 1234 it
    // writes 34 and 12 and leaves 0, which adds nothing.
    while (v >= 10) {
      const unsigned pair = static_cast<unsigned>(v % 100) * 2;
      v /= 100;
      *--p = static_cast<char16_t>(kPairs[pair + 1]);
      *--p = static_cast<char16_t>(kPairs[pair]);
    }
    if (v || p == end) *--p = static_cast<char16_t>(u'0' + v);
    if (value < 0) *--p = u'-';
    out.append(p, end);
    return;
  }

  // 18 significant digits, correctly rounded from the double, then cut to 15
  // with the 16th digit rounding half up (a carry may add a digit).
  char buf[40];
  // Precision 17 gives a digit, the point and 17 more digits, so the exponent's sign is at index
  // 20 for any value.
  auto res = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(value), std::chars_format::scientific, 17);
  *res.ptr = '\0';
  // buf = "d.ddddddddddddddddde[+-]xx"
  char digits[20];
  int n = 0;
  digits[n++] = buf[0];
  for (int i = 2; i < 19; ++i) digits[n++] = buf[i];
  // 1234.5 is printed with exponent +03 and gives 4 here, as 0.12345 x 10^4.
  int exp10 = std::atoi(buf + 20) + 1;  // value = 0.D x 10^exp10

  int keep = 15;
  // The sixteenth digit alone decides. 0.1 + 0.2 prints as 3.00000000000000044e-01, whose
  // sixteenth digit is 0, so the text becomes 0.3.
  bool round_up = digits[15] >= '5';
  digits[15] = '\0';
  if (round_up) {
    int i = keep - 1;
    while (i >= 0) {
      if (digits[i] == '9') {
        digits[i] = '0';
        --i;
      } else {
        ++digits[i];
        break;
      }
    }
    if (i < 0) {  // 999... rounded to 1000...
      digits[0] = '1';
      for (int j = 1; j < keep; ++j) digits[j] = '0';
      ++exp10;
    }
  }
  int len = keep;
  while (len > 0 && digits[len - 1] == '0') --len;

  if (value < 0) out.push_back(u'-');
  // 0.00012345 has exp10 = -3 and becomes "0.", three zeros and 12345; 0.000012 has -4 and becomes
  // 1.2E-5.
  if (exp10 >= -3 && exp10 <= 15) {
    if (exp10 <= 0) {
      out.push_back(u'0');
      if (len > 0) {
        out.push_back(kDecimalSeparator);
        out.append(static_cast<size_t>(-exp10), u'0');
        for (int i = 0; i < len; ++i) out.push_back(static_cast<char16_t>(digits[i]));
      }
    } else {
      // Zeros fill the places that trimming took away: the largest double below 2000 rounds up to
      // the single digit 2 with exp10 = 4, giving 2000.
      for (int i = 0; i < exp10; ++i) out.push_back(i < len ? static_cast<char16_t>(digits[i]) : u'0');
      if (len > exp10) {
        out.push_back(kDecimalSeparator);
        for (int i = exp10; i < len; ++i) out.push_back(static_cast<char16_t>(digits[i]));
      }
    }
  } else {
    out.push_back(static_cast<char16_t>(digits[0]));
    if (len > 1) {
      out.push_back(kDecimalSeparator);
      for (int i = 1; i < len; ++i) out.push_back(static_cast<char16_t>(digits[i]));
    }
    out.push_back(u'E');
    int e = exp10 - 1;
    if (e < 0) {
      out.push_back(u'-');
      e = -e;
    }
    char eb[8];
    int m = std::snprintf(eb, sizeof eb, "%d", e);
    for (int i = 0; i < m; ++i) out.push_back(static_cast<char16_t>(eb[i]));
  }
}
