// XOR obfuscation of BIFF5 and BIFF8 record streams ([MS-OFFCRYPTO] 2.3.7,
// method 1; [MS-XLS] 2.2.10): a 16-bit key and verifier derived from the
// password sit in FILEPASS, and every encrypted body byte is XOR-ed with one
// byte of a 16-byte array made from the password and the key, then rotated.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "biff/encrypted_records.h"

class TXORDecryptor : public TRecordDecryptor {
 public:
  // Null when password does not give the key and verifier of FILEPASS.
  static std::unique_ptr<TXORDecryptor> Create(uint16_t key, uint16_t verifier, std::u16string_view password);

  void DecryptRecords(std::vector<uint8_t>& stream, size_t from) const override;

  // The derivations, exposed for tests.
  static uint16_t Key(std::u16string_view password);
  static uint16_t Verifier(std::u16string_view password);
  static std::array<uint8_t, 16> XorArray(std::u16string_view password);

 private:
  std::array<uint8_t, 16> array_{};
};
