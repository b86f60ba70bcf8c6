#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "workbook/number_text.h"
#include "workbook/rounding.h"
#include "workbook/unicode.h"

namespace {

struct TCase {
  double value;
  const char* text;
};

TEST(NumberText, GeneralFormWithFifteenDigits) {
  const TCase cases[] = {
      {13800000000.0, "13800000000"},
      {123456789012345678.0, "1.23456789012346E17"},
      {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1.23456789012346E15"},
      {0.0, "0"},
      {-0.0, "0"},
      {-2.5, "-2.5"},
      {1.5, "1.5"},
      {0.05, "0.05"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {1e15, "1E15"},
      {999999999999999.0, "999999999999999"},
      {9999999999999999.0, "1E16"},
      {1.5e20, "1.5E20"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {-1234.5678, "-1234.5678"},
      {0.000123, "0.000123"},
      {0.0001234567890123456, "0.000123456789012346"},
      {1e-300, "1E-300"},
      {1.7976931348623157e308, "1.79769313486232E308"},
      {5e-324, "4.94065645841247E-324"},
      {100.0, "100"},
      {110101199001011234.0, "1.10101199001011E17"},
      {0.5, "0.5"},
      {232762829599804.5, "232762829599805"},  // a 16th digit of 5 rounds up, ties too
      {-606083559763780.5, "-606083559763781"},
      {-0.001, "-0.001"},
      {-13800000000.0, "-13800000000"},
      {-999999999999999.0, "-999999999999999"},
      {-1e15, "-1E15"},
      {7.0, "7"},
      {1e14 + 0.5, "100000000000001"},
  };
  for (const TCase& c : cases) EXPECT_EQ(WideToUtf8(FloatToGeneralText(c.value)), c.text) << c.text;
}

// Whole numbers below 10^15 are written as their digits: every number up to
// 100,000 and each power of ten and its neighbours, both signs.
TEST(NumberText, WholeNumbersAreTheirDigits) {
  auto check = [](int64_t v) {
    ASSERT_EQ(WideToUtf8(FloatToGeneralText(static_cast<double>(v))), std::to_string(v)) << v;
    ASSERT_EQ(WideToUtf8(FloatToGeneralText(-static_cast<double>(v))), v ? "-" + std::to_string(v) : "0") << -v;
  };
  for (int64_t v = 0; v <= 100000; ++v) check(v);
  for (int64_t p = 10; p <= 100000000000000; p *= 10)
    for (int64_t d : {-1, 0, 1, 9}) check(p + d);
  check(999999999999999);
}

TEST(NumberText, NonFiniteValues) {
  EXPECT_EQ(WideToUtf8(FloatToGeneralText(std::numeric_limits<double>::infinity())), "INF");
  EXPECT_EQ(WideToUtf8(FloatToGeneralText(-std::numeric_limits<double>::infinity())), "-INF");
  EXPECT_EQ(WideToUtf8(FloatToGeneralText(std::nan(""))), "NAN");
}

}  // namespace

// The model's roundings: halves to even (as nearbyint, bit for bit, the sign
// of a zero too) and halves away from zero (as round; listed, since some C
// libraries round 0.49999999999999994 up): halves, values next to halves,
// the edges of the range where doubles are all whole, infinities and no
// number.
TEST(NumberText, RoundingAsTheLibraryRounds) {
  const double big = 4503599627370496.0;  // 2^52
  const double inf = std::numeric_limits<double>::infinity();
  const double below_half = std::nextafter(0.5, 0.0);
  struct TCase {
    double value, half_away;
  } cases[] = {
      {0.0, 0.0}, {-0.0, -0.0}, {0.3, 0.0}, {-0.3, -0.0}, {0.5, 1.0}, {-0.5, -1.0}, {0.7, 1.0}, {-0.7, -1.0},
      {1.5, 2.0}, {-1.5, -2.0}, {2.5, 3.0}, {-2.5, -3.0}, {254.5, 255.0}, {255.49999999999997, 255.0},
      {below_half, 0.0}, {-below_half, -0.0}, {std::nextafter(0.5, 1.0), 1.0}, {std::nextafter(2.5, 0.0), 2.0},
      {std::nextafter(2.5, 3.0), 3.0}, {1e15 + 0.5, 1e15 + 1}, {big - 0.5, big}, {-(big - 0.5), -big},
      {big - 1.5, big - 1}, {big, big}, {-big, -big}, {big + 1, big + 1}, {1e300, 1e300}, {-1e300, -1e300},
      {std::numeric_limits<double>::denorm_min(), 0.0}, {inf, inf}, {-inf, -inf},
  };
  auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (const TCase& c : cases) {
    EXPECT_TRUE(same(NearestEven(c.value), std::nearbyint(c.value))) << c.value;
    EXPECT_TRUE(same(RoundHalfAway(c.value), c.half_away)) << c.value;
  }
  EXPECT_TRUE(std::isnan(NearestEven(std::nan(""))));
  EXPECT_TRUE(std::isnan(RoundHalfAway(std::nan(""))));
}
