/*
 * Inflates a raw Deflate stream in one call and computes CRC-32 through libdeflate, turning the
 * library's result codes into TInflateResult.
 */
#include <libdeflate.h>

#include <new>

#include "platform/deflate.h"

TInflateResult InflateRaw(std::span<const uint8_t> in, std::span<uint8_t> out, size_t* got) {
  *got = 0;
  // Each call has its own decompressor, so concurrent calls share no state.
  libdeflate_decompressor* dc = libdeflate_alloc_decompressor();
  if (!dc) throw std::bad_alloc();
  auto rc = libdeflate_deflate_decompress(dc, in.data(), in.size(), out.data(), out.size(), got);
  libdeflate_free_decompressor(dc);
  switch (rc) {
    case LIBDEFLATE_SUCCESS: return irDone;
    case LIBDEFLATE_INSUFFICIENT_SPACE: return irOutputFull;
    case LIBDEFLATE_SHORT_OUTPUT: return irDone;
    default: return irBadData;
  }
}

uint32_t Crc32(uint32_t crc, const void* data, size_t size) { return libdeflate_crc32(crc, data, size); }
