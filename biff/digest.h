// MD5 (RFC 1321) and SHA-1 (FIPS 180-4), as the RC4 encryption of Office
// 97–2003 files needs them for key derivation ([MS-OFFCRYPTO] 2.3.6, 2.3.5).
// Small incremental implementations; not for anything security-sensitive.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

class TMD5 {
 public:
  using TDigest = std::array<uint8_t, 16>;
  TMD5();
  void Update(std::span<const uint8_t> data);
  // Pads the running state without resetting it, so an object yields one digest; a later Update
  // would hash on after the padding.
  TDigest Final();
  static TDigest Hash(std::span<const uint8_t> data) {
    TMD5 m;
    m.Update(data);
    return m.Final();
  }

 private:
  void Block(const uint8_t* p);
  uint32_t h_[4];
  // Only the first used_ bytes hold pending input; the rest has no meaning yet.
  uint8_t buf_[64];
  size_t used_ = 0;
  uint64_t total_ = 0;
};

class TSHA1 {
 public:
  using TDigest = std::array<uint8_t, 20>;
  TSHA1();
  void Update(std::span<const uint8_t> data);
  TDigest Final();
  static TDigest Hash(std::span<const uint8_t> data) {
    TSHA1 m;
    m.Update(data);
    return m.Final();
  }

 private:
  void Block(const uint8_t* p);
  uint32_t h_[5];
  uint8_t buf_[64];
  size_t used_ = 0;
  uint64_t total_ = 0;
};

// The RC4 stream cipher.
class TRC4 {
 public:
  // The key bytes repeat over the 256 steps, so key must not be empty. Swaps keep s_ a permutation
  // of 0 to 255.
  explicit TRC4(std::span<const uint8_t> key) {
    for (int i = 0; i < 256; ++i) s_[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
      j = static_cast<uint8_t>(j + s_[i] + key[i % key.size()]);
      std::swap(s_[i], s_[j]);
    }
  }
  uint8_t Next() {
    i_ = static_cast<uint8_t>(i_ + 1);
    j_ = static_cast<uint8_t>(j_ + s_[i_]);
    std::swap(s_[i_], s_[j_]);
    return s_[static_cast<uint8_t>(s_[i_] + s_[j_])];
  }
  // Moves the keystream on by n bytes, as Apply would, without touching data.
  void Skip(size_t n) {
    while (n--) Next();
  }
  // XOR undoes itself, so the same call encrypts and decrypts if the keystream position matches.
  // Successive calls continue the keystream.
  void Apply(uint8_t* p, size_t n) {
    for (size_t k = 0; k < n; ++k) p[k] ^= Next();
  }

 private:
  uint8_t s_[256];
  uint8_t i_ = 0, j_ = 0;
};
