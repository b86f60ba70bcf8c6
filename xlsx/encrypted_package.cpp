#include "xlsx/encrypted_package.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "biff/compound_file.h"
#include "workbook/byte_reader.h"

namespace {

constexpr uint32_t kStandardSpinCount = 50000;
constexpr size_t kSegmentSize = 4096;

// Block keys of agile encryption ([MS-OFFCRYPTO] 2.3.4.11 to 2.3.4.14).
constexpr uint8_t kBlockVerifierInput[] = {0xFE, 0xA7, 0xD2, 0x76, 0x3B, 0x4B, 0x9E, 0x79};
constexpr uint8_t kBlockVerifierValue[] = {0xD7, 0xAA, 0x0F, 0x6D, 0x30, 0x61, 0x34, 0x4E};
constexpr uint8_t kBlockKeyValue[] = {0x14, 0x6E, 0x0B, 0xE7, 0xAB, 0xAC, 0xD0, 0xD6};
constexpr uint8_t kBlockHmacKey[] = {0x5F, 0xB2, 0xAD, 0x01, 0x0C, 0xB9, 0xE1, 0xF6};
constexpr uint8_t kBlockHmacValue[] = {0xA0, 0x67, 0x7F, 0x02, 0xB2, 0x2C, 0x84, 0x33};

[[noreturn]] void Unknown() { throw EXLSError("Can not read file, unknown type of encryption."); }

void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

TBytes PasswordBytes(std::u16string_view password) {
  TBytes out;
  out.reserve(password.size() * 2);
  for (char16_t c : password) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

// H(salt || password), then spin times H(iterator || H). Gives up (an empty
// result) once *stop is set.
TBytes SpunHash(THashAlg alg, std::span<const uint8_t> salt, std::u16string_view password, uint32_t spin,
                const std::atomic<bool>* stop = nullptr) {
  THasher h(alg);
  TBytes pw = PasswordBytes(password);
  h.Update(salt);
  h.Update(pw);
  WipeBytes(pw.data(), pw.size());
  // The running hash stays on this thread's stack: two passwords are often
  // hashed side by side, and buffers next to each other on the heap would
  // share a cache line that both cores write at every round.
  alignas(64) uint8_t buf[4 + kMaxHashSize];
  h.Final(buf + 4);
  // In steps of 1,024 rounds, between which a stop is seen.
  for (uint32_t i = 0; i < spin; i += 1024) {
    if (stop && stop->load(std::memory_order_relaxed)) {
      WipeBytes(buf, sizeof buf);
      return {};
    }
    h.Spin(buf + 4, i, std::min<uint32_t>(1024, spin - i));
  }
  TBytes out(buf + 4, buf + 4 + h.Size());
  WipeBytes(buf, sizeof buf);
  return out;
}

// Cuts to n bytes, or pads with `pad` up to n.
TBytes Fit(TBytes b, size_t n, uint8_t pad) {
  b.resize(n, pad);
  return b;
}

// Decrypts a whole encrypted field; its length must suit the cipher.
TBytes DecryptField(TBlockDecryptor& d, std::span<const uint8_t> iv, std::span<const uint8_t> field,
                    bool cfb) {
  if (field.empty() || (!cfb && field.size() % d.BlockSize())) Unknown();
  TBytes out(field.size());
  d.Decrypt(iv.data(), field.data(), out.data(), out.size());
  return out;
}

}  // namespace

TPackageDecryptor::TPackageDecryptor(std::span<const uint8_t> encryption_info, std::u16string_view ahead_password)
    : info_(ParseEncryptionInfo(encryption_info)) {
  // The first lookup of a cipher costs milliseconds (the library builds its
  // tables of algorithms): the hashing needs none and goes first.
  DeriveAhead(ahead_password);
  if (info_.Kind == TEncryptionInfo::ekAgile) {
    // The block size must be the cipher's; checked once with a dummy key.
    for (const TAgileParams* p : {&info_.KeyData, &info_.PasswordKey}) {
      const TBytes probe(p->KeyBits / 8, 0);
      auto d = TBlockDecryptor::Create(p->Cipher, p->Chaining, probe);
      if (!d || d->BlockSize() != p->BlockSize) Unknown();
    }
  }
}

struct TPackageDecryptor::TAhead {
  std::u16string password;
  TBytes hash;
  std::exception_ptr error;
  std::atomic<bool> stop{false};
  std::thread thread;
  void Join() {
    if (thread.joinable()) thread.join();
  }
  ~TAhead() {
    stop = true;
    Join();
    WipeBytes(password.data(), password.size() * sizeof(char16_t));
    WipeBytes(hash.data(), hash.size());
  }
};

TPackageDecryptor::~TPackageDecryptor() {
  integrity_.reset();  // the check reads the key
  ahead_.reset();
  WipeBytes(key_.data(), key_.size());
}

void TPackageDecryptor::DeriveAhead(std::u16string_view password) {
  if (password.empty() || ahead_) return;
  const bool agile = info_.Kind == TEncryptionInfo::ekAgile;
  const THashAlg alg = agile ? info_.PasswordKey.Hash : THashAlg::SHA1;
  const std::span<const uint8_t> salt = agile ? std::span<const uint8_t>(info_.PasswordKey.Salt) : info_.Salt;
  const uint32_t spin = agile ? info_.SpinCount : kStandardSpinCount;
  auto ahead = std::make_unique<TAhead>();
  ahead->password.assign(password);
  TAhead* a = ahead.get();
  try {
    a->thread = std::thread([a, alg, salt, spin] {
      try {
        a->hash = SpunHash(alg, salt, a->password, spin, &a->stop);
      } catch (...) {
        a->error = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    return;  // no thread to be had: the password is hashed when tried
  }
  ahead_ = std::move(ahead);
}

TBytes TPackageDecryptor::PasswordHash(std::u16string_view password) {
  const bool agile = info_.Kind == TEncryptionInfo::ekAgile;
  if (ahead_ && ahead_->password == password) {
    ahead_->Join();
    std::exception_ptr error = ahead_->error;
    TBytes h = std::move(ahead_->hash);
    ahead_.reset();
    if (error) std::rethrow_exception(error);
    return h;
  }
  return agile ? SpunHash(info_.PasswordKey.Hash, info_.PasswordKey.Salt, password, info_.SpinCount)
               : SpunHash(THashAlg::SHA1, info_.Salt, password, kStandardSpinCount);
}

bool TPackageDecryptor::SetPassword(std::u16string_view password) {
  WipeBytes(key_.data(), key_.size());
  key_.clear();
  return info_.Kind == TEncryptionInfo::ekStandard ? SetStandardPassword(password) : SetAgilePassword(password);
}

// [MS-OFFCRYPTO] 2.3.4.7 and 2.3.4.9.
bool TPackageDecryptor::SetStandardPassword(std::u16string_view password) {
  TBytes h = PasswordHash(password);
  uint8_t block[4] = {0, 0, 0, 0};
  TBytes final_hash = THasher::Hash(THashAlg::SHA1, h, block);
  uint8_t x[64];
  TBytes derived;
  for (uint8_t fill : {uint8_t(0x36), uint8_t(0x5C)}) {
    std::memset(x, fill, sizeof x);
    for (size_t i = 0; i < final_hash.size(); ++i) x[i] ^= final_hash[i];
    const TBytes part = THasher::Hash(THashAlg::SHA1, x);
    derived.insert(derived.end(), part.begin(), part.end());
  }
  TBytes key(derived.begin(), derived.begin() + info_.KeyBits / 8);
  WipeBytes(derived.data(), derived.size());
  WipeBytes(final_hash.data(), final_hash.size());
  WipeBytes(h.data(), h.size());
  WipeBytes(x, sizeof x);

  auto aes = TBlockDecryptor::Create("AES", TBlockDecryptor::bmECB, key);
  if (!aes) Unknown();
  uint8_t verifier[16], verifier_hash[32];
  aes->Decrypt(nullptr, info_.EncryptedVerifier.data(), verifier, 16);
  aes->Decrypt(nullptr, info_.EncryptedVerifierHash.data(), verifier_hash, 32);
  const TBytes expect = THasher::Hash(THashAlg::SHA1, verifier);
  const bool fits = std::equal(expect.begin(), expect.end(), verifier_hash);
  if (fits)
    key_ = std::move(key);
  else
    WipeBytes(key.data(), key.size());
  return fits;
}

// [MS-OFFCRYPTO] 2.3.4.11 to 2.3.4.13.
bool TPackageDecryptor::SetAgilePassword(std::u16string_view password) {
  const TAgileParams& pk = info_.PasswordKey;
  const bool cfb = pk.Chaining == TBlockDecryptor::bmCFB8;
  TBytes h = PasswordHash(password);
  const TBytes iv = Fit(pk.Salt, pk.BlockSize, 0x36);
  auto decrypt = [&](const uint8_t (&block_key)[8], std::span<const uint8_t> field) {
    TBytes key = Fit(THasher::Hash(pk.Hash, h, block_key), pk.KeyBits / 8, 0x36);
    auto d = TBlockDecryptor::Create(pk.Cipher, pk.Chaining, key);
    WipeBytes(key.data(), key.size());
    if (!d) Unknown();
    return DecryptField(*d, iv, field, cfb);
  };
  TBytes input = decrypt(kBlockVerifierInput, info_.EncryptedVerifierHashInput);
  TBytes value = decrypt(kBlockVerifierValue, info_.EncryptedVerifierHashValue);
  bool fits = false;
  if (input.size() >= pk.SaltSize && value.size() >= pk.HashSize) {
    const TBytes expect = THasher::Hash(pk.Hash, std::span(input).first(pk.SaltSize));
    fits = std::equal(expect.begin(), expect.end(), value.begin());
  }
  if (fits) {
    TBytes key = decrypt(kBlockKeyValue, info_.EncryptedKeyValue);
    if (key.size() < info_.KeyData.KeyBits / 8) Unknown();
    key.resize(info_.KeyData.KeyBits / 8);
    key_ = std::move(key);
  }
  WipeBytes(h.data(), h.size());
  return fits;
}

uint64_t TPackageDecryptor::StreamBytesNeeded(std::span<const uint8_t> head) const {
  if (info_.Kind == TEncryptionInfo::ekAgile || head.size() < 8) return UINT64_MAX;
  const uint64_t size = TByteReader(head).u64le();
  if (size > UINT64_MAX - 32) return UINT64_MAX;
  return 8 + (size + 15) / 16 * 16;
}

struct TPackageDecryptor::TIntegrity {
  std::exception_ptr error;
  std::thread thread;
  ~TIntegrity() {
    if (thread.joinable()) thread.join();
  }
};

TBytes TPackageDecryptor::Decrypt(std::span<const uint8_t> stream) {
  TBytes out = DecryptCheckingLater(stream);
  FinishIntegrityCheck();
  return out;
}

void TPackageDecryptor::FinishIntegrityCheck() {
  if (!integrity_) return;
  std::unique_ptr<TIntegrity> i = std::move(integrity_);
  if (i->thread.joinable()) i->thread.join();
  if (i->error) std::rethrow_exception(i->error);
}

TBytes TPackageDecryptor::DecryptCheckingLater(std::span<const uint8_t> stream) {
  FinishIntegrityCheck();
  TByteReader r(stream);
  if (stream.size() < 8) throw EXLSError("The encrypted package is damaged: it has no size");
  const uint64_t size = r.u64le();
  const auto data = stream.subspan(8);
  const bool agile = info_.Kind == TEncryptionInfo::ekAgile;
  const size_t block = agile ? info_.KeyData.BlockSize : 16;
  const bool cfb = agile && info_.KeyData.Chaining == TBlockDecryptor::bmCFB8;
  const char* kShort = "The encrypted package is damaged: it is shorter than its stated size";
  if (size > data.size()) throw EXLSError(kShort);
  // Whole cipher blocks: the last one carries padding after the package.
  const uint64_t wanted = cfb ? size : (size + block - 1) / block * block;
  if (wanted > data.size()) throw EXLSError(kShort);
  // The integrity check hashes the whole stream: for a large package it runs
  // on a second thread while the segments are decrypted (and, for the
  // caller that asks so, while the package is read). Its error comes first.
  if (agile && stream.size() >= ConcurrentIntegrityBytes) {
    auto check = std::make_unique<TIntegrity>();
    TIntegrity* c = check.get();
    c->thread = std::thread([this, c, stream] {
      try {
        CheckIntegrity(stream);
      } catch (...) {
        c->error = std::current_exception();
      }
    });
    integrity_ = std::move(check);
  } else if (agile) {
    CheckIntegrity(stream);
  }
  TBytes out;
  try {
    out = DecryptSegments(data, wanted, agile);
  } catch (...) {
    FinishIntegrityCheck();
    throw;
  }
  out.resize(static_cast<size_t>(size));
  return out;
}

TBytes TPackageDecryptor::DecryptSegments(std::span<const uint8_t> data, uint64_t wanted, bool agile) const {
  TBytes out(static_cast<size_t>(wanted));
  if (!agile) {
    auto aes = TBlockDecryptor::Create("AES", TBlockDecryptor::bmECB, key_);
    if (!aes) Unknown();
    aes->Decrypt(nullptr, data.data(), out.data(), out.size());
    return out;
  }
  // The segments are independent: a large package is decrypted on two
  // threads, the first half of its segments here.
  const size_t segments = (out.size() + kSegmentSize - 1) / kSegmentSize;
  if (out.size() < ConcurrentDecryptBytes) {
    DecryptSegmentRange(data, out, 0, segments);
    return out;
  }
  const size_t mid = segments / 2;
  std::exception_ptr error;
  std::thread other;
  try {
    other = std::thread([&] {
      try {
        DecryptSegmentRange(data, out, mid, segments);
      } catch (...) {
        error = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    DecryptSegmentRange(data, out, 0, segments);  // no thread to be had
    return out;
  }
  try {
    DecryptSegmentRange(data, out, 0, mid);
  } catch (...) {
    other.join();
    throw;
  }
  other.join();
  if (error) std::rethrow_exception(error);
  return out;
}

// Agile encryption: segments [first, last) of 4096 bytes, each with its own IV.
void TPackageDecryptor::DecryptSegmentRange(std::span<const uint8_t> data, TBytes& out, size_t first,
                                            size_t last) const {
  const TAgileParams& kd = info_.KeyData;
  auto d = TBlockDecryptor::Create(kd.Cipher, kd.Chaining, key_);
  if (!d) Unknown();
  THasher hasher(kd.Hash);
  TBytes digest(hasher.Size());
  TBytes iv(kd.BlockSize, 0x36);
  uint8_t index[4];
  for (size_t segment = first; segment < last; ++segment) {
    const size_t off = segment * kSegmentSize;
    // Each segment's IV is H(salt || segment index), cut or padded to a block.
    PutLE32(index, static_cast<uint32_t>(segment));
    hasher.Update(kd.Salt);
    hasher.Update(index);
    hasher.Final(digest.data());
    std::fill(iv.begin(), iv.end(), uint8_t(0x36));
    std::copy_n(digest.begin(), std::min(digest.size(), iv.size()), iv.begin());
    d->Decrypt(iv.data(), data.data() + off, out.data() + off, std::min(kSegmentSize, out.size() - off));
  }
}

// [MS-OFFCRYPTO] 2.3.4.14: the HMAC of the whole EncryptedPackage stream.
void TPackageDecryptor::CheckIntegrity(std::span<const uint8_t> stream) const {
  const TAgileParams& kd = info_.KeyData;
  if (info_.EncryptedHmacKey.empty()) return;  // written without integrity data
  const bool cfb = kd.Chaining == TBlockDecryptor::bmCFB8;
  auto d = TBlockDecryptor::Create(kd.Cipher, kd.Chaining, key_);
  if (!d) Unknown();
  auto field = [&](const uint8_t (&block_key)[8], const TBytes& encrypted) {
    const TBytes iv = Fit(THasher::Hash(kd.Hash, kd.Salt, block_key), kd.BlockSize, 0x36);
    TBytes plain = DecryptField(*d, iv, encrypted, cfb);
    if (plain.size() < kd.HashSize) Unknown();
    plain.resize(kd.HashSize);
    return plain;
  };
  TBytes hmac_key = field(kBlockHmacKey, info_.EncryptedHmacKey);
  const TBytes hmac_value = field(kBlockHmacValue, info_.EncryptedHmacValue);
  const TBytes actual = Hmac(kd.Hash, hmac_key, stream);
  WipeBytes(hmac_key.data(), hmac_key.size());
  if (actual != hmac_value) throw EXLSError("The encrypted package is damaged: its integrity check fails");
}

bool IsEncryptedPackage(const TCompoundFile& cfb) {
  return cfb.FindStream(u"EncryptionInfo") && cfb.FindStream(u"EncryptedPackage");
}
