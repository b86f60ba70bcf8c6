// Resident ID numbers for test data.
#pragma once

#include <cstdint>
#include <string>

// An ID with the right check character for its 17 digits.
inline std::string Id(uint64_t n) {
  static const int w[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  std::string body = "110105" + std::to_string(19500101000 + n % 100000000000ull).substr(0, 11);
  int sum = 0;
  for (int i = 0; i < 17; ++i) sum += (body[i] - '0') * w[i];
  return body + "10X98765432"[sum % 11];
}
