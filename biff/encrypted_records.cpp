/*
 * Steps from record header to record header and passes the encrypted part of each body, if not
 * empty, to the callback.
 */
#include "biff/encrypted_records.h"

#include <algorithm>

namespace {

bool IsClearRecord(uint16_t id) {
  switch (id) {
    case 0x0809:  // BOF
    case 0x002F:  // FILEPASS
    case 0x0194:  // USREXCL
    case 0x0195:  // FILELOCK
    case 0x00E1:  // INTERFACEHDR
    case 0x0196:  // RRDINFO
    case 0x0138:  // RRDHEAD
      return true;
    default:
      return false;
  }
}
constexpr uint16_t kBOUNDSHEET = 0x0085;

}  // namespace

void ForEachEncryptedRange(const std::vector<uint8_t>& stream, size_t from,
                           const std::function<void(size_t, size_t, uint16_t)>& range) {
  size_t p = from;
  // from must not exceed stream.size(), or the unsigned difference wraps; clamping end keeps p
  // within it.
  while (stream.size() - p >= 4) {
    const uint16_t id = static_cast<uint16_t>(stream[p] | stream[p + 1] << 8);
    const uint16_t len = static_cast<uint16_t>(stream[p + 2] | stream[p + 3] << 8);
    p += 4;
    const size_t end = std::min(p + len, stream.size());
    size_t start = p;
    if (IsClearRecord(id))
      start = end;
    else if (id == kBOUNDSHEET)
      start = std::min(p + 4, end);  // the stream position of the sheet's BOF
    // len is the length from the header, not that of the range: a 20-byte BOUNDSHEET body at 104
    // gives range(108, 124, 20).
    if (start < end) range(start, end, len);
    p = end;
  }
}
