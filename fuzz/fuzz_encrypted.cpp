// libFuzzer target for encrypted Excel 2007 workbooks: the EncryptionInfo
// parser (binary and XML forms, hostile sizes), the password check and the
// decryption of the EncryptedPackage stream with a key taken from the input.
// Input: a 16-bit length, that many bytes of EncryptionInfo, then the
// EncryptedPackage stream. Errors are expected; crashes, hangs and runaway
// memory are not.
#include <cstddef>
#include <cstdint>
#include <span>

#include "workbook/types.h"
#include "xlsx/encrypted_package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t info_size = std::min<size_t>(data[0] | data[1] << 8, size - 2);
  const std::span<const uint8_t> info(data + 2, info_size);
  const std::span<const uint8_t> package(data + 2 + info_size, size - 2 - info_size);
  try {
    TPackageDecryptor d(info);
    // A large spin count is allowed by the format but costs seconds per
    // password; the derivation is the same loop at any count.
    if (d.Info().Kind == TEncryptionInfo::ekStandard || d.Info().SpinCount <= 1000)
      (void)d.SetPassword(u"VelvetSweatshop");
    const size_t key_bytes =
        d.Info().Kind == TEncryptionInfo::ekStandard ? d.Info().KeyBits / 8 : d.Info().KeyData.KeyBits / 8;
    TBytes key(key_bytes);
    for (size_t i = 0; i < key.size(); ++i) key[i] = info.empty() ? 0 : info[i % info.size()];
    d.SetKey(key);
    (void)d.StreamBytesNeeded(package);
    (void)d.Decrypt(package);
  } catch (const EXLSError&) {
  }
  return 0;
}
