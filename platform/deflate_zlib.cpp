/*
 * Inflates a whole raw Deflate stream and computes CRC-32 through zlib, whose 32-bit counts make
 * both loop over larger buffers.
 */
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

#include "platform/deflate.h"

namespace {

struct TRawInflater {
  z_stream z{};
  TRawInflater() {
    // Negative window bits select raw Deflate, without a zlib header or checksum.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~TRawInflater() { inflateEnd(&z); }
};

}  // namespace

TInflateResult InflateRaw(std::span<const uint8_t> in, std::span<uint8_t> out, size_t* got) {
  *got = 0;
  TRawInflater inf;
  z_stream& z = inf.z;
  const uint8_t* next_in = in.data();
  size_t in_left = in.size();
  size_t done = 0;
  uint8_t spare;  // one byte past the room: does the stream hold more?
  for (;;) {
    // A full buffer doesn't prove the stream has ended. With room for 10 bytes, a 10-byte stream
    // can still reach its end code here without touching spare, giving irDone; an 11th byte lands
    // in spare and gives irOutputFull, with *got still 10.
    const bool past_end = done == out.size();
    uInt in_step = static_cast<uInt>(std::min<size_t>(in_left, UINT_MAX));
    z.next_in = const_cast<uint8_t*>(next_in);
    z.avail_in = in_step;
    z.next_out = past_end ? &spare : out.data() + done;
    z.avail_out = past_end ? 1u : static_cast<uInt>(std::min<size_t>(out.size() - done, UINT_MAX));
    const uInt out_step = z.avail_out;
    int rc = inflate(&z, Z_NO_FLUSH);
    const size_t produced = out_step - z.avail_out;
    next_in += in_step - z.avail_in;
    in_left -= in_step - z.avail_in;
    if (past_end && produced) return irOutputFull;
    done += produced;
    *got = done;
    if (rc == Z_STREAM_END) return irDone;
    // Z_BUF_ERROR: the input is used up before the stream's end.
    if (rc != Z_OK) return irBadData;
  }
}

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
  const auto* p = static_cast<const Bytef*>(data);
  // Each step continues from the last crc; size zero returns crc unchanged.
  while (size > 0) {
    uInt step = static_cast<uInt>(std::min<size_t>(size, UINT_MAX));
    crc = static_cast<uint32_t>(crc32(crc, p, step));
    p += step;
    size -= step;
  }
  return crc;
}
