// workbook/crypto.h with OpenSSL's libcrypto.
#include "workbook/crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/provider.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "workbook/types.h"

namespace {

// One library context for the process, with the default provider and, when
// its module is installed, the legacy one (RC2, DES, DESX).
OSSL_LIB_CTX* Context() {
  static OSSL_LIB_CTX* ctx = [] {
    OSSL_LIB_CTX* c = OSSL_LIB_CTX_new();
    if (!c) throw EXLSError("Cannot start the cryptographic library");
    OSSL_PROVIDER_load(c, "default");
    OSSL_PROVIDER_load(c, "legacy");
    return c;
  }();
  return ctx;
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

struct THasher::TImpl {
  EVP_MD* md = nullptr;
  EVP_MD_CTX* ctx = nullptr;
  ~TImpl() {
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
  }
};

THasher::THasher(THashAlg alg) : impl_(std::make_unique<TImpl>()), size_(HashSize(alg)) {
  impl_->md = EVP_MD_fetch(Context(), HashName(alg), nullptr);
  if (!impl_->md) Unavailable(std::string(HashName(alg)) + " hash");
  impl_->ctx = EVP_MD_CTX_new();
  if (!impl_->ctx) Fail();
  Init();
}

THasher::~THasher() = default;

void THasher::Init() {
  if (EVP_DigestInit_ex2(impl_->ctx, impl_->md, nullptr) != 1) Fail();
}

void THasher::Update(std::span<const uint8_t> data) {
  if (!data.empty() && EVP_DigestUpdate(impl_->ctx, data.data(), data.size()) != 1) Fail();
}

void THasher::Final(uint8_t* out) {
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(impl_->ctx, out, &n) != 1) Fail();
  Init();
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
  impl.cipher = EVP_CIPHER_fetch(Context(), name.c_str(), nullptr);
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
