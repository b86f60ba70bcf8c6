/*
 * Computes MD5 and SHA-1 digests incrementally. Update passes input of any length to Feed, which
 * gathers it into 64-byte blocks and has Block mix each full one into the running words h_. Final
 * sends padding and the message length in bits through the same Update path, then writes h_ out as
 * bytes. MD5 reads and writes its words low byte first, SHA-1 high byte first.
 */
#include "biff/digest.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit value.
inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Each byte is widened before its shift, since a byte promoted to int and shifted by 24 could
// reach the sign bit. Bytes 01 02 03 04 give 0x04030201 here and 0x01020304 in LoadBE.
inline uint32_t LoadLE(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t LoadBE(const uint8_t* p) {
  return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}

constexpr uint32_t kMD5K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};
constexpr int kMD5R[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                           5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                           4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                           6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// Shared buffering of the two Merkle–Damgård hashes.
template <class H>
void Feed(H&& h, uint8_t* buf, size_t& used, uint64_t& total, std::span<const uint8_t> data) {
  total += data.size();
  const uint8_t* p = data.data();
  size_t n = data.size();
  while (n) {
    // used is below 64 here, so take is at least 1 and the loop ends. With 60 bytes held and 10
    // new ones, 4 complete the block and 6 start the next.
    const size_t take = std::min<size_t>(64 - used, n);
    std::memcpy(buf + used, p, take);
    used += take;
    p += take;
    n -= take;
    if (used == 64) {
      h(buf);
      used = 0;
    }
  }
}

}  // namespace

TMD5::TMD5() : h_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void TMD5::Block(const uint8_t* p) {
  uint32_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = LoadLE(p + 4 * i);
  uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // From here on the words are read out of order: i = 16, 17, 18 give g = 1, 6, 11.
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    // The new b still needs the old a, so the d that replaces a waits in t.
    const uint32_t t = d;
    d = c;
    c = b;
    b = b + Rol(a + f + kMD5K[i] + w[g], kMD5R[i]);
    a = t;
  }
  h_[0] += a;
  h_[1] += b;
  h_[2] += c;
  h_[3] += d;
}

void TMD5::Update(std::span<const uint8_t> data) {
  Feed([this](const uint8_t* p) { Block(p); }, buf_, used_, total_, data);
}

TMD5::TDigest TMD5::Final() {
  // Taken before padding, because Update adds the padding to total_ as well.
  const uint64_t bits = total_ * 8;
  uint8_t pad[72] = {0x80};
  // Padding stops 8 bytes short of a block end, where the length goes. With 3 bytes held, 53 are
  // added; with 60 the length no longer fits, so 60 are added and run into the next block. The
  // result is 1 to 64, within pad.
  const size_t padlen = (used_ < 56 ? 56 : 120) - used_;
  Update({pad, padlen});
  uint8_t len[8];
  for (int i = 0; i < 8; ++i) len[i] = static_cast<uint8_t>(bits >> (8 * i));
  Update({len, 8});
  TDigest out;
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<uint8_t>(h_[i] >> (8 * k));
  return out;
}

TSHA1::TSHA1() : h_{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0} {}

void TSHA1::Block(const uint8_t* p) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = LoadBE(p + 4 * i);
  for (int i = 16; i < 80; ++i) w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    // Uses the old values of all five words, so it comes before they move along.
    const uint32_t t = Rol(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = Rol(b, 30);
    b = a;
    a = t;
  }
  h_[0] += a;
  h_[1] += b;
  h_[2] += c;
  h_[3] += d;
  h_[4] += e;
}

void TSHA1::Update(std::span<const uint8_t> data) {
  Feed([this](const uint8_t* p) { Block(p); }, buf_, used_, total_, data);
}

TSHA1::TDigest TSHA1::Final() {
  const uint64_t bits = total_ * 8;
  uint8_t pad[72] = {0x80};
  const size_t padlen = (used_ < 56 ? 56 : 120) - used_;
  Update({pad, padlen});
  uint8_t len[8];
  for (int i = 0; i < 8; ++i) len[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  Update({len, 8});
  TDigest out;
  for (int i = 0; i < 5; ++i)
    for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<uint8_t>(h_[i] >> (24 - 8 * k));
  return out;
}
