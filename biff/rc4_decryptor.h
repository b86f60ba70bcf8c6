// RC4 decryption of BIFF8 record streams ([MS-OFFCRYPTO] 2.3.6 "RC4
// Encryption" and 2.3.5 "RC4 CryptoAPI Encryption", [MS-XLS] 2.2.10): the
// password is checked against the salt and verifier of FILEPASS, and the key
// is derived again for every 1024-byte block of the stream. The key stream
// runs by stream position: record headers are not encrypted but use up key
// stream bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "biff/encrypted_records.h"

class TRC4Decryptor : public TRecordDecryptor {
 public:
  // Parses the FILEPASS body (from the encryption type field). Raises
  // EXLSError "Can not read file, unknown type of encryption." for layouts it
  // does not know. Returns null when the password does not fit.
  static std::unique_ptr<TRC4Decryptor> Create(std::span<const uint8_t> filepass,
                                               std::u16string_view password);

  // Decrypts, in place, the bodies of the records of stream from offset
  // `from` on, leaving alone what [MS-XLS] 2.2.10 keeps in clear text.
  void DecryptRecords(std::vector<uint8_t>& stream, size_t from) const override;

  // Key stream bytes for the 1024-byte block `block`.
  void BlockKeyStream(uint32_t block, uint8_t (&out)[1024]) const;

 private:
  std::vector<uint8_t> KeyForBlock(uint32_t block) const;
  bool cryptoapi_ = false;
  std::vector<uint8_t> base_;  // MD5 form: 5-byte truncated hash; CryptoAPI: H0
  size_t key_bytes_ = 16;      // CryptoAPI key length in bytes
};
