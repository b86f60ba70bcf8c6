// workbook/crypto.h with OpenSSL's libcrypto.
//
// Digests use the library's low-level functions (still part of OpenSSL 3,
// though marked deprecated): a password's key is hashed 50,000 or 100,000
// times over, and the generic interface's dispatch adds about a third to
// each of those one-block digests.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "workbook/crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/params.h>
#include <openssl/provider.h>
#include <openssl/sha.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdio>

#include "workbook/types.h"

namespace {

// One library context for the process, with the default provider.
OSSL_LIB_CTX* Context() {
  static OSSL_LIB_CTX* ctx = [] {
    OSSL_LIB_CTX* c = OSSL_LIB_CTX_new();
    if (!c) throw EXLSError("Cannot start the cryptographic library");
    OSSL_PROVIDER_load(c, "default");
    return c;
  }();
  return ctx;
}

// A cipher from the default provider or, when that lacks it, from the
// legacy one (RC2, DES, DESX), loaded then: its module is a library of its
// own that AES-encrypted workbooks, nearly all of them, never need.
EVP_CIPHER* FetchCipher(const char* name) {
  if (EVP_CIPHER* c = EVP_CIPHER_fetch(Context(), name, nullptr)) return c;
  static const bool legacy = OSSL_PROVIDER_load(Context(), "legacy") != nullptr;
  return legacy ? EVP_CIPHER_fetch(Context(), name, nullptr) : nullptr;
}

const char* HashName(THashAlg alg) {
  switch (alg) {
    case THashAlg::MD5: return "MD5";
    case THashAlg::SHA1: return "SHA1";
    case THashAlg::SHA256: return "SHA256";
    case THashAlg::SHA384: return "SHA384";
    case THashAlg::SHA512: return "SHA512";
  }
  return "SHA1";
}

[[noreturn]] void Fail() { throw EXLSError("Cryptographic library error"); }

[[noreturn]] void Unavailable(const std::string& what) {
  throw EXLSError("Can not read file, this system offers no " + what + ".");
}

}  // namespace

// A line of its own: two passwords are often hashed side by side, 100,000
// rounds each, and contexts on one cache line would pass it between the two
// cores at every round.
struct alignas(64) THasher::TImpl {
  THashAlg alg;
  union {
    MD5_CTX md5;
    SHA_CTX sha1;
    SHA256_CTX sha256;
    SHA512_CTX sha512;  // SHA-384 too
  } c;
  ~TImpl() { OPENSSL_cleanse(&c, sizeof c); }
};

THasher::THasher(THashAlg alg) : impl_(std::make_unique<TImpl>()), size_(HashSize(alg)) {
  impl_->alg = alg;
  Init();
}

THasher::~THasher() = default;

void THasher::Init() {
  auto& c = impl_->c;
  int ok = 0;
  switch (impl_->alg) {
    case THashAlg::MD5: ok = MD5_Init(&c.md5); break;
    case THashAlg::SHA1: ok = SHA1_Init(&c.sha1); break;
    case THashAlg::SHA256: ok = SHA256_Init(&c.sha256); break;
    case THashAlg::SHA384: ok = SHA384_Init(&c.sha512); break;
    case THashAlg::SHA512: ok = SHA512_Init(&c.sha512); break;
  }
  if (ok != 1) Fail();
}

void THasher::Update(std::span<const uint8_t> data) {
  if (data.empty()) return;
  auto& c = impl_->c;
  int ok = 0;
  switch (impl_->alg) {
    case THashAlg::MD5: ok = MD5_Update(&c.md5, data.data(), data.size()); break;
    case THashAlg::SHA1: ok = SHA1_Update(&c.sha1, data.data(), data.size()); break;
    case THashAlg::SHA256: ok = SHA256_Update(&c.sha256, data.data(), data.size()); break;
    case THashAlg::SHA384: ok = SHA384_Update(&c.sha512, data.data(), data.size()); break;
    case THashAlg::SHA512: ok = SHA512_Update(&c.sha512, data.data(), data.size()); break;
  }
  if (ok != 1) Fail();
}

void THasher::Final(uint8_t* out) {
  auto& c = impl_->c;
  int ok = 0;
  switch (impl_->alg) {
    case THashAlg::MD5: ok = MD5_Final(out, &c.md5); break;
    case THashAlg::SHA1: ok = SHA1_Final(out, &c.sha1); break;
    case THashAlg::SHA256: ok = SHA256_Final(out, &c.sha256); break;
    case THashAlg::SHA384: ok = SHA384_Final(out, &c.sha512); break;
    case THashAlg::SHA512: ok = SHA512_Final(out, &c.sha512); break;
  }
  if (ok != 1) Fail();
  Init();
}

namespace {

void PutBE64(uint8_t* p, uint64_t v) {
  for (int k = 7; k >= 0; --k, v >>= 8) p[k] = static_cast<uint8_t>(v);
}
void PutBE32(uint8_t* p, uint32_t v) {
  for (int k = 3; k >= 0; --k, v >>= 8) p[k] = static_cast<uint8_t>(v);
}
void PutLE32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; ++k, v >>= 8) p[k] = static_cast<uint8_t>(v);
}

// Rounds whose message (a 4-byte index, then the digest) fits one block:
// the block is padded once; each round restarts the context from `start`,
// compresses the block and writes the digest back into it (put).
template <size_t kBlock, size_t kDigest, class Ctx, class Transform, class Put>
void SpinOneBlock(Ctx& c, const Ctx& start, uint8_t* hash, uint32_t first, uint32_t count, Transform transform,
                  Put put) {
  alignas(64) uint8_t block[kBlock] = {};
  block[4 + kDigest] = 0x80;
  PutBE64(block + kBlock - 8, (4 + kDigest) * 8);
  std::memcpy(block + 4, hash, kDigest);
  for (uint32_t i = first; i != first + count; ++i) {
    PutLE32(block, i);
    c = start;
    transform(&c, block);
    put(c, block + 4);
  }
  std::memcpy(hash, block + 4, kDigest);
  OPENSSL_cleanse(block, sizeof block);
}

}  // namespace

void THasher::Spin(uint8_t* hash, uint32_t first, uint32_t count) {
  auto& c = impl_->c;
  // SHA-512 and SHA-1, the digests of agile and standard encryption: each
  // round's message (4 + 64 or 4 + 20 bytes) fits one block, which is padded
  // once and compressed alone, without the digest's buffering and padding at
  // every round.
  if (impl_->alg == THashAlg::SHA512) {
    SHA512_CTX start;
    SHA512_Init(&start);
    auto put = [](const SHA512_CTX& x, uint8_t* out) {
      for (int k = 0; k < 8; ++k) PutBE64(out + 8 * k, x.h[k]);
    };
    SpinOneBlock<128, 64>(c.sha512, start, hash, first, count, SHA512_Transform, put);
    Init();
    return;
  }
  if (impl_->alg == THashAlg::SHA1) {
    SHA_CTX start;
    SHA1_Init(&start);
    auto put = [](const SHA_CTX& x, uint8_t* out) {
      const uint32_t h[5] = {x.h0, x.h1, x.h2, x.h3, x.h4};
      for (int k = 0; k < 5; ++k) PutBE32(out + 4 * k, h[k]);
    };
    SpinOneBlock<64, 20>(c.sha1, start, hash, first, count, SHA1_Transform, put);
    Init();
    return;
  }
  uint8_t round[4 + kMaxHashSize];
  std::memcpy(round + 4, hash, size_);
  for (uint32_t i = first; i != first + count; ++i) {
    PutLE32(round, i);
    Update({round, 4 + size_});
    Final(round + 4);
  }
  std::memcpy(hash, round + 4, size_);
  OPENSSL_cleanse(round, sizeof round);
}

TBytes Hmac(THashAlg alg, std::span<const uint8_t> key, std::span<const uint8_t> data) {
  EVP_MAC* mac = EVP_MAC_fetch(Context(), "HMAC", nullptr);
  if (!mac) Fail();
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  EVP_MAC_free(mac);
  if (!ctx) Fail();
  char digest[16];
  std::snprintf(digest, sizeof digest, "%s", HashName(alg));
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
  TBytes out(HashSize(alg));
  size_t n = 0;
  const bool ok = EVP_MAC_init(ctx, key.data(), key.size(), params) == 1 &&
                  EVP_MAC_update(ctx, data.data(), data.size()) == 1 &&
                  EVP_MAC_final(ctx, out.data(), &n, out.size()) == 1;
  EVP_MAC_CTX_free(ctx);
  if (!ok) Fail();
  out.resize(n);
  return out;
}

struct TBlockDecryptor::TImpl {
  EVP_CIPHER* cipher = nullptr;
  EVP_CIPHER_CTX* ctx = nullptr;
  bool ecb = false;
  ~TImpl() {
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
  }
};

std::unique_ptr<TBlockDecryptor> TBlockDecryptor::Create(const std::string& cipher, TMode mode,
                                                         std::span<const uint8_t> key) {
  const size_t bits = key.size() * 8;
  const char* m = mode == bmECB ? "ECB" : mode == bmCBC ? "CBC" : "CFB8";
  std::string name;
  bool variable_key = false;
  if (cipher == "AES") {
    if (bits != 128 && bits != 192 && bits != 256) return nullptr;
    name = "AES-" + std::to_string(bits) + "-" + m;
  } else if (cipher == "RC2") {
    if (mode == bmCFB8 || bits < 40 || bits > 128) return nullptr;
    name = std::string("RC2-") + m;
    variable_key = true;
  } else if (cipher == "DES") {
    if (bits != 64 && bits != 56) return nullptr;
    name = std::string("DES-") + m;
  } else if (cipher == "DESX") {
    if (mode != bmCBC || bits != 192) return nullptr;
    name = "DESX-CBC";
  } else if (cipher == "3DES") {
    if (bits != 192) return nullptr;
    name = std::string("DES-EDE3-") + (mode == bmECB ? "ECB" : m);
  } else if (cipher == "3DES_112") {
    if (bits != 128 || mode == bmCFB8) return nullptr;
    name = std::string("DES-EDE-") + m;
  } else {
    return nullptr;
  }
  auto d = std::unique_ptr<TBlockDecryptor>(new TBlockDecryptor);
  d->impl_ = std::make_unique<TImpl>();
  TImpl& impl = *d->impl_;
  impl.ecb = mode == bmECB;
  impl.cipher = FetchCipher(name.c_str());
  if (!impl.cipher) Unavailable(name + " decryption");
  impl.ctx = EVP_CIPHER_CTX_new();
  if (!impl.ctx) Fail();
  if (EVP_DecryptInit_ex2(impl.ctx, impl.cipher, nullptr, nullptr, nullptr) != 1) return nullptr;
  if (variable_key) {
    if (EVP_CIPHER_CTX_set_key_length(impl.ctx, static_cast<int>(key.size())) != 1) return nullptr;
    // The effective key length of RC2 is the whole key.
    unsigned int eff = static_cast<unsigned int>(bits);
    OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(OSSL_CIPHER_PARAM_RC2_KEYBITS, &eff), OSSL_PARAM_construct_end()};
    if (EVP_CIPHER_CTX_set_params(impl.ctx, params) != 1) return nullptr;
  } else if (static_cast<size_t>(EVP_CIPHER_CTX_get_key_length(impl.ctx)) != key.size()) {
    return nullptr;
  }
  if (EVP_DecryptInit_ex2(impl.ctx, nullptr, key.data(), nullptr, nullptr) != 1) return nullptr;
  EVP_CIPHER_CTX_set_padding(impl.ctx, 0);
  d->block_ = static_cast<size_t>(EVP_CIPHER_get_block_size(impl.cipher));
  if (mode == bmCFB8) d->block_ = static_cast<size_t>(EVP_CIPHER_get_iv_length(impl.cipher));
  if (d->block_ == 0) return nullptr;
  return d;
}

TBlockDecryptor::~TBlockDecryptor() = default;

void TBlockDecryptor::Decrypt(const uint8_t* iv, const uint8_t* in, uint8_t* out, size_t n) {
  if (EVP_DecryptInit_ex2(impl_->ctx, nullptr, nullptr, impl_->ecb ? nullptr : iv, nullptr) != 1) Fail();
  size_t done = 0;
  // EVP takes int lengths: feed large buffers in pieces.
  constexpr size_t kPiece = size_t(1) << 30;
  while (done < n) {
    const size_t len = std::min(kPiece, n - done);
    int outl = 0;
    if (EVP_DecryptUpdate(impl_->ctx, out + done, &outl, in + done, static_cast<int>(len)) != 1 ||
        static_cast<size_t>(outl) != len)
      Fail();
    done += len;
  }
}

bool DecodeBase64Blocks(std::string& clean, TBytes& out) {
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()),
                                static_cast<int>(clean.size()));
  return n >= 0 && static_cast<size_t>(n) == out.size();
}

void WipeBytes(void* p, size_t n) { OPENSSL_cleanse(p, n); }
