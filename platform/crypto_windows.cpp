// workbook/crypto.h on Windows: CNG (bcrypt.dll) for digests, HMAC and
// block ciphers, crypt32.dll for base64. Algorithm providers are opened once
// per process (a cipher provider per chaining mode, as CNG keeps the mode
// with the provider) and shared by all threads.
#include "workbook/crypto.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstring>
#include <climits>
#include <map>
#include <tuple>
#include <mutex>
#include <utility>

#include "workbook/types.h"

namespace {

bool Ok(NTSTATUS s) { return s >= 0; }

[[noreturn]] void Fail() { throw EXLSError("Cryptographic library error"); }

[[noreturn]] void Unavailable(const std::string& what) {
  throw EXLSError("Can not read file, this system offers no " + what + ".");
}

const wchar_t* HashId(THashAlg alg) {
  switch (alg) {
    case THashAlg::MD5: return BCRYPT_MD5_ALGORITHM;
    case THashAlg::SHA1: return BCRYPT_SHA1_ALGORITHM;
    case THashAlg::SHA256: return BCRYPT_SHA256_ALGORITHM;
    case THashAlg::SHA384: return BCRYPT_SHA384_ALGORITHM;
    case THashAlg::SHA512: return BCRYPT_SHA512_ALGORITHM;
  }
  return BCRYPT_SHA1_ALGORITHM;
}

const char* HashName(THashAlg alg) {
  switch (alg) {
    case THashAlg::MD5: return "MD5";
    case THashAlg::SHA1: return "SHA-1";
    case THashAlg::SHA256: return "SHA-256";
    case THashAlg::SHA384: return "SHA-384";
    case THashAlg::SHA512: return "SHA-512";
  }
  return "SHA-1";
}

// A provider by algorithm, flags and chaining mode (empty for none), opened
// on first use and kept for the process; null when the system lacks it.
BCRYPT_ALG_HANDLE Provider(const wchar_t* alg, ULONG flags, const wchar_t* chaining = L"") {
  static std::mutex lock;
  static std::map<std::tuple<std::wstring, ULONG, std::wstring>, BCRYPT_ALG_HANDLE> open;
  std::lock_guard<std::mutex> hold(lock);
  auto [it, fresh] = open.try_emplace({alg, flags, chaining}, nullptr);
  if (!fresh) return it->second;
  BCRYPT_ALG_HANDLE h = nullptr;
  if (!Ok(BCryptOpenAlgorithmProvider(&h, alg, nullptr, flags))) return nullptr;
  if (*chaining) {
    const ULONG bytes = ULONG((wcslen(chaining) + 1) * sizeof(wchar_t));
    if (!Ok(BCryptSetProperty(h, BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(chaining)),
                              bytes, 0))) {
      BCryptCloseAlgorithmProvider(h, 0);
      return nullptr;
    }
  }
  it->second = h;
  return h;
}

BCRYPT_ALG_HANDLE HashProvider(THashAlg alg, bool hmac) {
  BCRYPT_ALG_HANDLE h = Provider(HashId(alg), hmac ? BCRYPT_ALG_HANDLE_HMAC_FLAG : 0);
  if (!h) Unavailable(std::string(hmac ? "HMAC-" : "") + HashName(alg) + (hmac ? "" : " hash"));
  return h;
}

// Feeds data in pieces that fit CNG's 32-bit lengths.
template <typename F>
void InPieces(size_t n, F&& piece) {
  constexpr size_t kPiece = size_t(1) << 30;
  for (size_t done = 0; done < n;) {
    const size_t len = std::min(kPiece, n - done);
    piece(done, static_cast<ULONG>(len));
    done += len;
  }
}

}  // namespace

struct THasher::TImpl {
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool reusable = true;  // the hash starts over by itself after each Final
  ~TImpl() {
    if (hash) BCryptDestroyHash(hash);
  }
  void Create() {
    if (hash) BCryptDestroyHash(hash);
    hash = nullptr;
    if (reusable && Ok(BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, BCRYPT_HASH_REUSABLE_FLAG))) return;
    // Systems before Windows 8 know no reusable hashes: one object per message.
    reusable = false;
    if (!Ok(BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0))) Fail();
  }
};

THasher::THasher(THashAlg alg) : impl_(std::make_unique<TImpl>()), size_(HashSize(alg)) {
  impl_->alg = HashProvider(alg, false);
  impl_->Create();
}

THasher::~THasher() = default;

void THasher::Init() { impl_->Create(); }

void THasher::Update(std::span<const uint8_t> data) {
  InPieces(data.size(), [&](size_t at, ULONG len) {
    if (!Ok(BCryptHashData(impl_->hash, const_cast<PUCHAR>(data.data() + at), len, 0))) Fail();
  });
}

void THasher::Final(uint8_t* out) {
  if (!Ok(BCryptFinishHash(impl_->hash, out, static_cast<ULONG>(size_), 0))) Fail();
  if (!impl_->reusable) impl_->Create();
}

void THasher::Spin(uint8_t* hash, uint32_t first, uint32_t count) {
  uint8_t round[4 + kMaxHashSize];
  std::memcpy(round + 4, hash, size_);
  for (uint32_t i = first; i != first + count; ++i) {
    for (int k = 0; k < 4; ++k) round[k] = static_cast<uint8_t>(i >> (8 * k));
    Update({round, 4 + size_});
    Final(round + 4);
  }
  std::memcpy(hash, round + 4, size_);
  SecureZeroMemory(round, sizeof round);
}

TBytes Hmac(THashAlg alg, std::span<const uint8_t> key, std::span<const uint8_t> data) {
  BCRYPT_ALG_HANDLE provider = HashProvider(alg, true);
  if (key.size() > ULONG_MAX) Fail();
  BCRYPT_HASH_HANDLE h = nullptr;
  if (!Ok(BCryptCreateHash(provider, &h, nullptr, 0, const_cast<PUCHAR>(key.data()), static_cast<ULONG>(key.size()),
                           0)))
    Fail();
  TBytes out(HashSize(alg));
  bool ok = true;
  InPieces(data.size(), [&](size_t at, ULONG len) {
    ok = ok && Ok(BCryptHashData(h, const_cast<PUCHAR>(data.data() + at), len, 0));
  });
  ok = ok && Ok(BCryptFinishHash(h, out.data(), static_cast<ULONG>(out.size()), 0));
  BCryptDestroyHash(h);
  if (!ok) Fail();
  return out;
}

struct TBlockDecryptor::TImpl {
  BCRYPT_KEY_HANDLE key = nullptr;
  bool ecb = false;
  ~TImpl() {
    if (key) BCryptDestroyKey(key);
  }
};

std::unique_ptr<TBlockDecryptor> TBlockDecryptor::Create(const std::string& cipher, TMode mode,
                                                         std::span<const uint8_t> key) {
  const size_t bits = key.size() * 8;
  const wchar_t* alg = nullptr;
  bool variable_key = false;
  // The same combinations as the OpenSSL build accepts.
  if (cipher == "AES") {
    if (bits != 128 && bits != 192 && bits != 256) return nullptr;
    alg = BCRYPT_AES_ALGORITHM;
  } else if (cipher == "RC2") {
    if (mode == bmCFB8 || bits < 40 || bits > 128) return nullptr;
    alg = BCRYPT_RC2_ALGORITHM;
    variable_key = true;
  } else if (cipher == "DES") {
    if (bits != 64) return nullptr;
    alg = BCRYPT_DES_ALGORITHM;
  } else if (cipher == "DESX") {
    if (mode != bmCBC || bits != 192) return nullptr;
    alg = BCRYPT_DESX_ALGORITHM;
  } else if (cipher == "3DES") {
    if (bits != 192) return nullptr;
    alg = BCRYPT_3DES_ALGORITHM;
  } else if (cipher == "3DES_112") {
    if (bits != 128 || mode == bmCFB8) return nullptr;
    alg = BCRYPT_3DES_112_ALGORITHM;
  } else {
    return nullptr;
  }
  const wchar_t* chaining = mode == bmECB ? BCRYPT_CHAIN_MODE_ECB : mode == bmCBC ? BCRYPT_CHAIN_MODE_CBC
                                                                                  : BCRYPT_CHAIN_MODE_CFB;
  const char* mode_name = mode == bmECB ? "ECB" : mode == bmCBC ? "CBC" : "CFB8";
  BCRYPT_ALG_HANDLE provider = Provider(alg, 0, chaining);
  if (!provider) Unavailable(cipher + "-" + mode_name + " decryption");

  auto d = std::unique_ptr<TBlockDecryptor>(new TBlockDecryptor);
  d->impl_ = std::make_unique<TImpl>();
  TImpl& impl = *d->impl_;
  impl.ecb = mode == bmECB;
  if (!Ok(BCryptGenerateSymmetricKey(provider, &impl.key, nullptr, 0, const_cast<PUCHAR>(key.data()),
                                     static_cast<ULONG>(key.size()), 0)))
    return nullptr;
  if (variable_key) {
    // The effective key length of RC2 is the whole key.
    ULONG eff = static_cast<ULONG>(bits);
    if (!Ok(BCryptSetProperty(impl.key, BCRYPT_EFFECTIVE_KEY_LENGTH, reinterpret_cast<PUCHAR>(&eff), sizeof eff, 0)))
      return nullptr;
  }
  if (mode == bmCFB8) {
    // CFB with 8-bit feedback: one byte per step.
    ULONG one = 1;
    if (!Ok(BCryptSetProperty(impl.key, BCRYPT_MESSAGE_BLOCK_LENGTH, reinterpret_cast<PUCHAR>(&one), sizeof one, 0)))
      Unavailable(cipher + "-CFB8 decryption");
  }
  DWORD block = 0;
  ULONG got = 0;
  if (!Ok(BCryptGetProperty(provider, BCRYPT_BLOCK_LENGTH, reinterpret_cast<PUCHAR>(&block), sizeof block, &got, 0)) ||
      block == 0)
    return nullptr;
  d->block_ = block;
  return d;
}

TBlockDecryptor::~TBlockDecryptor() = default;

void TBlockDecryptor::Decrypt(const uint8_t* iv, const uint8_t* in, uint8_t* out, size_t n) {
  // A chain starts from a fresh copy of the key: some implementations (Wine)
  // carry the chain on from the last call when it is given the same IV.
  BCRYPT_KEY_HANDLE key = impl_->key;
  if (!impl_->ecb && !Ok(BCryptDuplicateKey(impl_->key, &key, nullptr, 0, 0))) Fail();
  // CNG advances the IV buffer it is given, so pieces chain on.
  TBytes chain;
  if (!impl_->ecb) chain.assign(iv, iv + block_);
  bool ok = true;
  InPieces(n, [&](size_t at, ULONG len) {
    ULONG written = 0;
    ok = ok && Ok(BCryptDecrypt(key, const_cast<PUCHAR>(in + at), len, nullptr, chain.empty() ? nullptr : chain.data(),
                                static_cast<ULONG>(chain.size()), out + at, len, &written, 0)) &&
         written == len;
  });
  if (key != impl_->key) BCryptDestroyKey(key);
  if (!ok) Fail();
}

bool DecodeBase64Blocks(std::string& clean, TBytes& out) {
  // '=' counts as zero bits, as in OpenSSL's decoder; the pad bytes are cut.
  std::replace(clean.begin(), clean.end(), '=', 'A');
  DWORD size = DWORD(out.size());
  return CryptStringToBinaryA(clean.data(), DWORD(clean.size()), CRYPT_STRING_BASE64, out.data(), &size, nullptr,
                              nullptr) &&
         size == out.size();
}

void WipeBytes(void* p, size_t n) { SecureZeroMemory(p, n); }
