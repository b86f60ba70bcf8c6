// A checked little-endian cursor over untrusted bytes. Every read checks the
// remaining length first and raises EXLSError on short input, so no decoder
// ever indexes raw offsets.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "workbook/types.h"

// Holds a view, not a copy, so the bytes must outlive the reader. pos_ never passes the size,
// which keeps the subtraction in remaining() from wrapping.
class TByteReader {
 public:
  TByteReader() = default;
  explicit TByteReader(std::span<const uint8_t> data) : data_(data) {}
  TByteReader(const uint8_t* p, size_t n) : data_(p, n) {}

  size_t pos() const { return pos_; }
  size_t size() const { return data_.size(); }
  size_t remaining() const { return data_.size() - pos_; }
  bool empty() const { return pos_ >= data_.size(); }
  const uint8_t* cur() const { return data_.data() + pos_; }

  void seek(size_t p) {
    // The size itself is allowed and leaves the reader empty.
    if (p > data_.size()) fail();
    pos_ = p;
  }
  void skip(size_t n) {
    need(n);
    pos_ += n;
  }
  uint8_t u8() {
    need(1);
    return data_[pos_++];
  }
  uint16_t u16le() {
    need(2);
    // The bytes 34 12 give 0x1234.
    uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  uint32_t u32le() {
    need(4);
    uint32_t v;
    std::memcpy(&v, data_.data() + pos_, 4);  // little-endian hosts only
    pos_ += 4;
    return v;
  }
  int32_t i32le() { return static_cast<int32_t>(u32le()); }
  uint64_t u64le() {
    need(8);
    uint64_t v;
    std::memcpy(&v, data_.data() + pos_, 8);
    pos_ += 8;
    return v;
  }
  double f64le() {
    uint64_t b = u64le();
    double d;
    std::memcpy(&d, &b, 8);
    return d;
  }
  // Returns a view into the same data and moves past it; it stays valid only as long as the
  // underlying bytes do.
  std::span<const uint8_t> bytes(size_t n) {
    need(n);
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  void need(size_t n) const {
    // Compares with what is left instead of adding n to pos_, so a huge n cannot overflow and
    // pass.
    if (n > remaining()) fail();
  }

 private:
  [[noreturn]] static void fail() { throw EXLSError("Unexpected end of data"); }
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};
