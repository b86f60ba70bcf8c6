// Rounding of doubles to whole numbers by plain arithmetic. The program
// links no C math library (a start would map and relocate it, a few tenths
// of a millisecond); these are all the roundings the model and the readers
// need, with the results of the library's functions.
#pragma once

#include <cmath>
#include <cstdint>

// The nearest whole number, halves to even (std::nearbyint in the default
// rounding mode, which the program never changes). Adding and taking away
// 2^52 leaves no fraction bits; the addition rounds as the mode says.
inline double NearestEven(double x) {
  constexpr double k2p52 = 4503599627370496.0;
  if (!(std::fabs(x) < k2p52)) return x;  // whole already, infinite or not a number
  const double c = std::copysign(k2p52, x);
  return std::copysign((x + c) - c, x);
}

// The nearest whole number, halves away from zero (std::round).
inline double RoundHalfAway(double x) {
  constexpr double k2p52 = 4503599627370496.0;
  if (!(std::fabs(x) < k2p52)) return x;
  double t = static_cast<double>(static_cast<int64_t>(x));  // toward zero
  const double fraction = x - t;                            // exact
  if (fraction >= 0.5)
    t += 1;
  else if (fraction <= -0.5)
    t -= 1;
  return std::copysign(t, x);
}
