// Thin wrappers over the system's cryptographic library for the encryption
// of Office files: message digests, HMAC and block ciphers that decrypt
// without padding. One source per library: platform/crypto_openssl.cpp
// (libcrypto, from a library context of our own that also holds the legacy
// provider, so RC2 and DES work without touching the process-wide
// configuration) and platform/crypto_windows.cpp (CNG). Where the library
// lacks an algorithm the formats define, using it raises EXLSError naming it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

using TBytes = std::vector<uint8_t>;

enum class THashAlg : uint8_t { MD5, SHA1, SHA256, SHA384, SHA512 };

// Digest size in bytes.
size_t HashSize(THashAlg alg);
constexpr size_t kMaxHashSize = 64;

// An incremental digest whose context is reused between messages.
class THasher {
 public:
  explicit THasher(THashAlg alg);
  ~THasher();
  THasher(const THasher&) = delete;
  THasher& operator=(const THasher&) = delete;

  void Init();
  void Update(std::span<const uint8_t> data);
  // Writes HashSize bytes to out and starts a new message.
  void Final(uint8_t* out);
  TBytes Final();
  size_t Size() const { return size_; }

  // The rounds of a password's key: for i from `first` to first + count - 1,
  // hash becomes the digest of the 4-byte little-endian i followed by hash
  // (Size() bytes).
  void Spin(uint8_t* hash, uint32_t first, uint32_t count);

  // hash(a || b) in one call.
  static TBytes Hash(THashAlg alg, std::span<const uint8_t> a, std::span<const uint8_t> b = {});

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
  size_t size_;
};

TBytes Hmac(THashAlg alg, std::span<const uint8_t> key, std::span<const uint8_t> data);

// A block cipher in ECB, CBC or 8-bit CFB mode that decrypts whole blocks
// without padding. The key schedule is set up once; each Decrypt call starts
// a new chain with its own IV.
class TBlockDecryptor {
 public:
  enum TMode : uint8_t { bmECB, bmCBC, bmCFB8 };
  // cipher: "AES", "RC2", "DES", "DESX", "3DES", "3DES_112" (names as the
  // agile encryption XML writes them). Returns null for a combination the
  // formats do not define (unknown cipher, key size or mode).
  static std::unique_ptr<TBlockDecryptor> Create(const std::string& cipher, TMode mode,
                                                 std::span<const uint8_t> key);
  ~TBlockDecryptor();
  TBlockDecryptor(const TBlockDecryptor&) = delete;
  TBlockDecryptor& operator=(const TBlockDecryptor&) = delete;

  size_t BlockSize() const { return block_; }
  // Decrypts n bytes from in to out (they may be the same buffer). n must be
  // a multiple of the block size except in CFB8 mode; iv must hold
  // BlockSize bytes (ignored in ECB mode).
  void Decrypt(const uint8_t* iv, const uint8_t* in, uint8_t* out, size_t n);

 private:
  TBlockDecryptor() = default;
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
  size_t block_ = 16;
};

// Decodes base64 text (whitespace ignored); false on any other character or
// a bad length.
bool DecodeBase64(std::string_view text, TBytes& out);
// The system library's part of it: decodes clean (the alphabet only, a
// multiple of four characters, at most two '=' at the end) into out, sized
// clean.size() / 4 * 3 beforehand; false when the library refuses it.
bool DecodeBase64Blocks(std::string& clean, TBytes& out);

// Overwrites a buffer that held key material or decrypted data.
void WipeBytes(void* p, size_t n);
