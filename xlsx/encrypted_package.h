// Password decryption of an encrypted Excel 2007 workbook: a compound file
// whose EncryptionInfo stream describes the encryption and whose
// EncryptedPackage stream holds the ZIP package ([MS-OFFCRYPTO] 2.3.4).
// Standard encryption is AES in ECB mode with a key derived by SHA-1; agile
// encryption encrypts a random key with the password's key and the package in
// 4096-byte CBC segments, and adds an HMAC over the encrypted stream.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "xlsx/encryption_info.h"

class TCompoundFile;

class TPackageDecryptor {
 public:
  // A package stream at least this large is hashed for its integrity check
  // on a second thread while it is decrypted (tests lower it).
  static inline size_t ConcurrentIntegrityBytes = size_t(1) << 20;
  // A package at least this large is decrypted on two threads.
  static inline size_t ConcurrentDecryptBytes = size_t(1) << 20;
  // Raises "Can not read file, unknown type of encryption." for an
  // EncryptionInfo stream it cannot use. A password known beforehand is
  // hashed ahead (DeriveAhead) while the ciphers are looked up.
  explicit TPackageDecryptor(std::span<const uint8_t> encryption_info, std::u16string_view ahead_password = {});
  ~TPackageDecryptor();
  TPackageDecryptor(const TPackageDecryptor&) = delete;
  TPackageDecryptor& operator=(const TPackageDecryptor&) = delete;

  // Checks password against the verifier; when it fits, keeps the package key
  // and returns true.
  bool SetPassword(std::u16string_view password);
  // Takes a package key known by other means (the fuzz target).
  void SetKey(TBytes key) { key_ = std::move(key); }
  const TEncryptionInfo& Info() const { return info_; }

  // How much of the EncryptedPackage stream Decrypt needs, from its first 8
  // bytes: the size field and the package's cipher blocks for standard
  // encryption (a writer may state a longer stream than it wrote), all of it
  // for agile encryption, whose HMAC covers the whole stream.
  uint64_t StreamBytesNeeded(std::span<const uint8_t> head) const;

  // The package held by the EncryptedPackage stream (after SetPassword
  // succeeded). Raises when the stream is shorter than the size it states or,
  // for agile encryption, when its HMAC does not match.
  TBytes Decrypt(std::span<const uint8_t> encrypted_package);
  // Decrypt, but the integrity check of a large stream may still run on its
  // thread when it returns: FinishIntegrityCheck waits for it and raises its
  // error. The stream must stay until then.
  TBytes DecryptCheckingLater(std::span<const uint8_t> encrypted_package);
  void FinishIntegrityCheck();

 private:
  struct TAhead;
  struct TIntegrity;
  // Starts hashing password (tens of thousands of rounds) on a second
  // thread, so that a password known beforehand is hashed while this one
  // goes on; SetPassword with the same password takes the result. Stopped
  // when the decryptor goes first.
  void DeriveAhead(std::u16string_view password);
  // The password's spun hash: the one derived ahead when it is this
  // password's, or computed here.
  TBytes PasswordHash(std::u16string_view password);
  bool SetStandardPassword(std::u16string_view password);
  bool SetAgilePassword(std::u16string_view password);
  void CheckIntegrity(std::span<const uint8_t> encrypted_package) const;
  // The package's cipher blocks (wanted bytes, whole blocks) decrypted.
  TBytes DecryptSegments(std::span<const uint8_t> data, uint64_t wanted, bool agile) const;
  void DecryptSegmentRange(std::span<const uint8_t> data, TBytes& out, size_t first, size_t last) const;

  TEncryptionInfo info_;
  TBytes key_;  // the package key; empty until a password fits
  std::unique_ptr<TAhead> ahead_;
  std::unique_ptr<TIntegrity> integrity_;  // a check still running
};

// Whether the root storage holds EncryptionInfo and EncryptedPackage streams.
bool IsEncryptedPackage(const TCompoundFile& cfb);
