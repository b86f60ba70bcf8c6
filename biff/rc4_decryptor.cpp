/*
 * Turns a FILEPASS body and a password into a decryptor, then XORs the encrypted parts of a record
 * stream with an RC4 key stream. Create picks the layout by version, hashes password and salt into
 * base_, and proves the password by decrypting the verifier with the key of block 0. Only then
 * does the caller get an object for DecryptRecords, which asks BlockKeyStream, and through it
 * KeyForBlock, for a new key per block. Nothing changes base_ after Create, so blocks can be
 * computed in any order.
 */
#include "biff/rc4_decryptor.h"

#include <algorithm>
#include <cstring>

#include "biff/digest.h"
#include "workbook/byte_reader.h"
#include "workbook/types.h"

namespace {

constexpr uint32_t kAlgRC4 = 0x6801;
constexpr uint32_t kAlgSHA1 = 0x8004;
constexpr size_t kBlockSize = 1024;

[[noreturn]] void UnknownType() {
  throw EXLSError("Can not read file, unknown type of encryption.");
}

// The hashes run over UTF-16LE bytes without a length or terminator: "A" gives 41 00. An empty
// password gives an empty vector, which is hashed like any other.
std::vector<uint8_t> PasswordBytes(std::u16string_view password) {
  std::vector<uint8_t> out;
  out.reserve(password.size() * 2);
  for (char16_t c : password) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

void AppendLE32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}


}  // namespace

// Hashes base_ followed by the block number in little-endian order. The MD5 form feeds in 5 + 4
// bytes and uses all 16 bytes of the digest; the CryptoAPI form feeds in 20 + 4 and keeps the
// first key_bytes_ of SHA-1.
std::vector<uint8_t> TRC4Decryptor::KeyForBlock(uint32_t block) const {
  std::vector<uint8_t> in = base_;
  AppendLE32(in, block);
  if (!cryptoapi_) {
    const auto h = TMD5::Hash(in);
    return {h.begin(), h.end()};
  }
  const auto h = TSHA1::Hash(in);
  std::vector<uint8_t> key(h.begin(), h.begin() + std::min<size_t>(key_bytes_, h.size()));
  // A 40-bit key is used as 128 bits with the high 88 bits zero
  // ([MS-OFFCRYPTO] 2.3.5.2).
  if (key_bytes_ == 5) key.resize(16, 0);
  return key;
}

std::unique_ptr<TRC4Decryptor> TRC4Decryptor::Create(std::span<const uint8_t> filepass,
                                                     std::u16string_view password) {
  auto d = std::unique_ptr<TRC4Decryptor>(new TRC4Decryptor);
  const std::vector<uint8_t> pw = PasswordBytes(password);
  std::span<const uint8_t> enc_verifier, enc_hash;
  try {
    TByteReader r(filepass);
    if (r.u16le() != 1) UnknownType();
    const uint16_t major = r.u16le();
    const uint16_t minor = r.u16le();
    if (major == 1 && minor == 1) {
      const auto salt = r.bytes(16);
      enc_verifier = r.bytes(16);
      enc_hash = r.bytes(16);
      const auto h0 = TMD5::Hash(pw);
      std::vector<uint8_t> buf;
      buf.reserve(16 * 21);
      // Sixteen rounds of 5 hash bytes and 16 salt bytes make the 336 bytes reserved above.
      for (int i = 0; i < 16; ++i) {
        buf.insert(buf.end(), h0.begin(), h0.begin() + 5);
        buf.insert(buf.end(), salt.begin(), salt.end());
      }
      const auto h1 = TMD5::Hash(buf);
      d->base_.assign(h1.begin(), h1.begin() + 5);
    } else if ((major == 2 || major == 3 || major == 4) && minor == 2) {
      d->cryptoapi_ = true;
      r.skip(4);  // flags
      const uint32_t header_size = r.u32le();
      // The header gets its own reader over exactly header_size bytes, so fields after the key
      // size are passed over and r already stands at the salt size.
      auto header = TByteReader(r.bytes(header_size));
      header.skip(8);  // flags, size extra
      const uint32_t alg = header.u32le();
      const uint32_t alg_hash = header.u32le();
      uint32_t key_bits = header.u32le();
      // Zero stands for the 40-bit default, so it must be replaced before the range check, which
      // would reject it.
      if (key_bits == 0) key_bits = 40;
      if ((alg != 0 && alg != kAlgRC4) || (alg_hash != 0 && alg_hash != kAlgSHA1) ||
          key_bits < 40 || key_bits > 128 || key_bits % 8)
        UnknownType();
      d->key_bytes_ = key_bits / 8;
      if (r.u32le() != 16) UnknownType();  // salt size
      const auto salt = r.bytes(16);
      enc_verifier = r.bytes(16);
      const uint32_t hash_size = r.u32le();
      if (hash_size != 20) UnknownType();
      enc_hash = r.bytes(20);
      std::vector<uint8_t> buf(salt.begin(), salt.end());
      buf.insert(buf.end(), pw.begin(), pw.end());
      const auto h0 = TSHA1::Hash(buf);
      d->base_.assign(h0.begin(), h0.end());
    } else {
      UnknownType();
    }
  } catch (const EXLSError& e) {
    // Errors from UnknownType pass through as they are; any other EXLSError is replaced by the
    // same message, so callers see one error for every unusable FILEPASS.
    if (std::string_view(e.what()).starts_with("Can not read file")) throw;
    UnknownType();  // a FILEPASS too short for its own layout
  }

  const std::vector<uint8_t> key = d->KeyForBlock(0);
  TRC4 rc4(key);
  std::vector<uint8_t> verifier(enc_verifier.begin(), enc_verifier.end());
  std::vector<uint8_t> hash(enc_hash.begin(), enc_hash.end());
  // One RC4 state runs through both calls, so the order matters: the verifier takes key stream
  // bytes 0 to 15 and its hash continues from byte 16.
  rc4.Apply(verifier.data(), verifier.size());
  rc4.Apply(hash.data(), hash.size());
  bool ok;
  if (d->cryptoapi_) {
    const auto h = TSHA1::Hash(verifier);
    ok = std::equal(h.begin(), h.end(), hash.begin());
  } else {
    const auto h = TMD5::Hash(verifier);
    ok = std::equal(h.begin(), h.end(), hash.begin());
  }
  if (!ok) return nullptr;
  return d;
}

void TRC4Decryptor::BlockKeyStream(uint32_t block, uint8_t (&out)[1024]) const {
  TRC4 rc4(KeyForBlock(block));
  for (size_t i = 0; i < kBlockSize; ++i) out[i] = rc4.Next();
}

void TRC4Decryptor::DecryptRecords(std::vector<uint8_t>& stream, size_t from) const {
  uint8_t ks[kBlockSize];
  // Wider than a block number, so this start value equals no block and the first range always
  // fills ks.
  uint64_t cached = UINT64_MAX;
  auto xor_range = [&](size_t b, size_t e) {
    while (b < e) {
      const uint32_t block = static_cast<uint32_t>(b / kBlockSize);
      if (block != cached) {
        BlockKeyStream(block, ks);
        cached = block;
      }
      // A range may cross blocks: for b = 1000 and e = 1100, the first pass takes 24 bytes at
      // offset 1000 of block 0, the next 76 bytes at offset 0 of block 1.
      const size_t off = b % kBlockSize;
      const size_t n = std::min(e - b, kBlockSize - off);
      for (size_t i = 0; i < n; ++i) stream[b + i] ^= ks[off + i];
      b += n;
    }
  };
  ForEachEncryptedRange(stream, from, [&](size_t b, size_t e, uint16_t) { xor_range(b, e); });
}
