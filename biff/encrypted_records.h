// Which bytes of an encrypted BIFF record stream are encrypted ([MS-XLS]
// 2.2.10): every record body except those of BOF, FILEPASS, USREXCL,
// FILELOCK, INTERFACEHDR, RRDINFO and RRDHEAD, and except the stream
// position at the start of BOUNDSHEET. Record headers are never encrypted.
// Shared by RC4 decryption and XOR obfuscation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// A decryptor of the record bodies of a stream from some offset on.
class TRecordDecryptor {
 public:
  virtual ~TRecordDecryptor() = default;
  virtual void DecryptRecords(std::vector<uint8_t>& stream, size_t from) const = 0;
};

// Calls range(begin, end, record_length) for the encrypted bytes of each
// record from offset `from` on; begin and end are stream offsets.
void ForEachEncryptedRange(const std::vector<uint8_t>& stream, size_t from,
                           const std::function<void(size_t, size_t, uint16_t)>& range);
