// Checks that bytes given piece by piece are valid UTF-8 (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF). It runs over every
// byte of nearly every part, so ASCII is passed 64 bytes at a time and the
// usual CJK characters one at a time; only other sequences take the general
// path, which also carries a sequence cut by the end of a piece over to the
// next.
#pragma once

#include <cstddef>
#include <cstdint>

class TUtf8Check {
 public:
  static constexpr uint64_t kValid = UINT64_MAX;
  // Checks the next n bytes; false once an invalid sequence has been met.
  bool Check(const uint8_t* p, size_t n);
  // At the end of the bytes: false when a sequence is cut off by it.
  bool End();
  // Offset of the first invalid sequence, or kValid.
  uint64_t Bad() const { return bad_; }

 private:
  uint64_t offset_ = 0;  // bytes checked so far
  uint64_t bad_ = kValid;
  // Continuation bytes still expected, the range the next one must lie in,
  // and where the sequence began.
  uint8_t need_ = 0, lo_ = 0x80, hi_ = 0xBF;
  uint64_t seq_start_ = 0;
};
