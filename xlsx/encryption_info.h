// The EncryptionInfo stream of an encrypted Excel 2007 workbook ([MS-OFFCRYPTO]
// 2.3.4): the binary header of standard encryption (versions 2.2, 3.2, 4.2)
// or the XML descriptor of agile encryption (version 4.4). Only what password
// decryption needs is kept; every size is checked against the algorithm it
// belongs to, so later steps can rely on it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "workbook/crypto.h"

// Parameters of a cipher and its key as the agile XML gives them.
struct TAgileParams {
  uint32_t SaltSize = 0;
  uint32_t BlockSize = 0;
  uint32_t KeyBits = 0;
  uint32_t HashSize = 0;
  std::string Cipher;  // "AES", "RC2", "DES", "DESX", "3DES", "3DES_112"
  TBlockDecryptor::TMode Chaining = TBlockDecryptor::bmCBC;
  THashAlg Hash = THashAlg::SHA1;
  TBytes Salt;
};

struct TEncryptionInfo {
  enum TKind : uint8_t { ekStandard, ekAgile } Kind = ekStandard;

  // Standard encryption: AES with an SHA-1 key derivation, ECB.
  uint32_t KeyBits = 128;
  TBytes Salt;                   // 16 bytes
  TBytes EncryptedVerifier;      // 16 bytes
  TBytes EncryptedVerifierHash;  // 32 bytes (20 used)

  // Agile encryption.
  TAgileParams KeyData;           // the package's cipher
  TBytes EncryptedHmacKey;        // empty when the file has no integrity data
  TBytes EncryptedHmacValue;
  TAgileParams PasswordKey;       // the password key encryptor's cipher
  uint32_t SpinCount = 0;
  TBytes EncryptedVerifierHashInput;
  TBytes EncryptedVerifierHashValue;
  TBytes EncryptedKeyValue;
};

// Largest spin count [MS-OFFCRYPTO] allows; a larger one would make a hostile
// file cost minutes per password.
constexpr uint32_t kMaxSpinCount = 10000000;

// Raises "Can not read file, unknown type of encryption." for a version,
// algorithm or layout it does not know, and for damaged or inconsistent
// fields.
TEncryptionInfo ParseEncryptionInfo(std::span<const uint8_t> stream);
