/*
 * Turns the bytes of an EncryptionInfo stream into a TEncryptionInfo, choosing by the two leading
 * version words between a fixed binary layout and an XML descriptor. Both parsers carry on with
 * the same reader just behind the version, so fields have to be taken in stream order. The XML
 * path first gathers attributes into maps while it walks the tags and converts them after the
 * walk, so the order of the elements does not matter. Unusable input of either kind ends in one
 * and the same error.
 */
#include "xlsx/encryption_info.h"

#include <charconv>
#include <map>

#include "workbook/byte_reader.h"
#include "xlsx/xml_reader.h"

namespace {

// Being noreturn, it can close an if chain or a function that must give a value, as in Params and
// ParseEncryptionInfo.
[[noreturn]] void Unknown() { throw EXLSError("Can not read file, unknown type of encryption."); }

// Standard encryption header ([MS-OFFCRYPTO] 2.3.2, 2.3.3).
constexpr uint32_t kFlagCryptoAPI = 0x04;
constexpr uint32_t kFlagExternal = 0x10;
constexpr uint32_t kFlagAES = 0x20;
constexpr uint32_t kAlgAES128 = 0x660E, kAlgAES192 = 0x660F, kAlgAES256 = 0x6610;
constexpr uint32_t kAlgSHA1 = 0x8004;

constexpr char kPasswordEncryptor[] = "http://schemas.microsoft.com/office/2006/keyEncryptor/password";
// The XML descriptor is a few kilobytes; a larger one is not worth parsing.
constexpr size_t kMaxDescriptor = 1 << 20;

TEncryptionInfo ParseStandard(TByteReader& r) {
  TEncryptionInfo info;
  info.Kind = TEncryptionInfo::ekStandard;
  const uint32_t flags = r.u32le();
  const uint32_t header_size = r.u32le();
  // The header gets a reader of its own, so its fields cannot run on into the salt, and whatever
  // follows the five fields read here is passed over: r already stands behind the whole header.
  TByteReader h(r.bytes(header_size));
  const uint32_t header_flags = h.u32le();
  h.skip(4);  // size extra
  uint32_t alg = h.u32le();
  const uint32_t alg_hash = h.u32le();
  uint32_t key_bits = h.u32le();
  if (!(flags & kFlagCryptoAPI) || !(flags & kFlagAES) || (flags & kFlagExternal) || header_flags != flags) Unknown();
  // Zero means unstated for both fields: algorithm 0 with key size 0 gives AES-128 and 128 bits,
  // while 0x6610 with 128 bits is refused because that algorithm wants 256.
  if (alg == 0) alg = kAlgAES128;
  if (alg_hash != 0 && alg_hash != kAlgSHA1) Unknown();
  const uint32_t want_bits = alg == kAlgAES128 ? 128 : alg == kAlgAES192 ? 192 : alg == kAlgAES256 ? 256 : 0;
  if (want_bits == 0) Unknown();
  if (key_bits == 0) key_bits = want_bits;
  if (key_bits != want_bits) Unknown();
  info.KeyBits = key_bits;
  if (r.u32le() != 16) Unknown();  // salt size
  const auto salt = r.bytes(16);
  const auto verifier = r.bytes(16);
  if (r.u32le() != 20) Unknown();  // verifier hash size: SHA-1
  // The hash has 20 bytes, but encrypted it fills whole 16-byte blocks, hence 32.
  const auto verifier_hash = r.bytes(32);  // padded to the AES block
  info.Salt.assign(salt.begin(), salt.end());
  info.EncryptedVerifier.assign(verifier.begin(), verifier.end());
  info.EncryptedVerifierHash.assign(verifier_hash.begin(), verifier_hash.end());
  return info;
}

using TAttributes = std::map<std::string, std::string, std::less<>>;

// The reference points into the map and lives only as long as that does.
const std::string& Required(const TAttributes& a, std::string_view name) {
  auto it = a.find(name);
  if (it == a.end()) Unknown();
  return it->second;
}

// The whole text must be digits: "16 " and "+16" fail, as does a value too large for 32 bits.
uint32_t Number(const TAttributes& a, std::string_view name, uint32_t lo, uint32_t hi) {
  const std::string& s = Required(a, name);
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) Unknown();
  return v;
}

TBytes Binary(const TAttributes& a, std::string_view name) {
  TBytes out;
  if (!DecodeBase64(Required(a, name), out) || out.empty()) Unknown();
  return out;
}

TAgileParams Params(const TAttributes& a) {
  TAgileParams p;
  p.SaltSize = Number(a, "saltSize", 1, 65536);
  // Only a rough range; TPackageDecryptor's constructor compares the block size with the cipher's
  // own.
  p.BlockSize = Number(a, "blockSize", 2, 4096);
  p.KeyBits = Number(a, "keyBits", 8, 512);
  p.HashSize = Number(a, "hashSize", 1, 65536);
  p.Cipher = Required(a, "cipherAlgorithm");
  const std::string& chaining = Required(a, "cipherChaining");
  if (chaining == "ChainingModeCBC")
    p.Chaining = TBlockDecryptor::bmCBC;
  else if (chaining == "ChainingModeCFB")
    p.Chaining = TBlockDecryptor::bmCFB8;
  else
    Unknown();
  const std::string& hash = Required(a, "hashAlgorithm");
  if (hash == "SHA1" || hash == "SHA-1")
    p.Hash = THashAlg::SHA1;
  else if (hash == "SHA256")
    p.Hash = THashAlg::SHA256;
  else if (hash == "SHA384")
    p.Hash = THashAlg::SHA384;
  else if (hash == "SHA512")
    p.Hash = THashAlg::SHA512;
  else if (hash == "MD5")
    p.Hash = THashAlg::MD5;
  else
    Unknown();
  // Keys are later cut to KeyBits / 8 bytes, so 129 bits would lose one; the stated hash size must
  // be the algorithm's, 64 for SHA512.
  if (p.HashSize != HashSize(p.Hash) || p.KeyBits % 8) Unknown();
  p.Salt = Binary(a, "saltValue");
  if (p.Salt.size() != p.SaltSize) Unknown();
  return p;
}

// Drops a namespace prefix, so "p:encryptedKey" and "encryptedKey" compare alike whatever prefix
// the writer chose.
std::string_view LocalName(std::string_view tag) {
  const size_t colon = tag.find(':');
  return colon == std::string_view::npos ? tag : tag.substr(colon + 1);
}

TEncryptionInfo ParseAgile(TByteReader& r) {
  if (r.u32le() != 0x40) Unknown();  // reserved
  if (r.remaining() > kMaxDescriptor) Unknown();
  TSpanSource src(r.bytes(r.remaining()));
  TXLSReadXML xml;
  xml.Read(src);
  TAttributes key_data, integrity, encrypted_key;
  bool have_key_data = false, have_key = false, in_password_encryptor = false;
  while (xml.GetTagNext()) {
    const TTagType type = xml.TagType();
    if (type != ttBegin && type != ttSingle && type != ttEnd) continue;
    const std::string_view name = LocalName(xml.TagClass());
    if (type == ttEnd) {
      if (name == "keyEncryptor") in_password_encryptor = false;
      continue;
    }
    // The map owns copies, so the attributes outlast the walk; if a name came twice, emplace would
    // keep the first.
    TAttributes attrs;
    for (const auto& [k, v] : xml.Values()) attrs.emplace(std::string(k), std::string(v));
    if (name == "keyData" && !have_key_data) {
      key_data = std::move(attrs);
      have_key_data = true;
    } else if (name == "dataIntegrity") {
      integrity = std::move(attrs);
    } else if (name == "keyEncryptor") {
      auto it = attrs.find("uri");
      // Only an opening tag sets the flag: a self-closing one has no end tag to clear it. Keys
      // under encryptors with another uri are thereby skipped.
      in_password_encryptor = type == ttBegin && it != attrs.end() && it->second == kPasswordEncryptor;
    } else if (name == "encryptedKey" && in_password_encryptor && !have_key) {
      encrypted_key = std::move(attrs);
      have_key = true;
    }
  }
  // A file encrypted for certificates only cannot be opened with a password.
  if (!have_key_data || !have_key) Unknown();
  TEncryptionInfo info;
  info.Kind = TEncryptionInfo::ekAgile;
  info.KeyData = Params(key_data);
  // Without these attributes both fields stay empty, which CheckIntegrity takes as nothing to
  // check; otherwise both are required.
  if (!integrity.empty()) {
    info.EncryptedHmacKey = Binary(integrity, "encryptedHmacKey");
    info.EncryptedHmacValue = Binary(integrity, "encryptedHmacValue");
  }
  info.PasswordKey = Params(encrypted_key);
  info.SpinCount = Number(encrypted_key, "spinCount", 0, kMaxSpinCount);
  info.EncryptedVerifierHashInput = Binary(encrypted_key, "encryptedVerifierHashInput");
  info.EncryptedVerifierHashValue = Binary(encrypted_key, "encryptedVerifierHashValue");
  info.EncryptedKeyValue = Binary(encrypted_key, "encryptedKeyValue");
  return info;
}

}  // namespace

TEncryptionInfo ParseEncryptionInfo(std::span<const uint8_t> stream) {
  try {
    TByteReader r(stream);
    const uint16_t major = r.u16le();
    const uint16_t minor = r.u16le();
    if (minor == 2 && major >= 2 && major <= 4) return ParseStandard(r);
    if (major == 4 && minor == 4) return ParseAgile(r);
  } catch (const EXLSError& e) {
    // Short fields and broken XML alike: the layout is not one we know.
    if (std::string_view(e.what()).starts_with("Can not read file")) throw;
  }
  // Reached for an unknown version and after a swallowed reader or XML error. Errors raised by
  // Unknown() in the parsers already carry this text and were passed on above.
  Unknown();
}
