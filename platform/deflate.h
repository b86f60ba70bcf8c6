// Raw Deflate inflation into a buffer of known size and CRC-32, from
// libdeflate where it is built, else from zlib (PC_USE_LIBDEFLATE).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

enum TInflateResult : uint8_t {
  irDone,          // the stream ended; *got bytes written (maybe fewer than room)
  irBadData,       // corrupt or cut-off stream
  irOutputFull,    // the stream holds more than the room given
};

// Inflates a whole raw Deflate stream into out.
TInflateResult InflateRaw(std::span<const uint8_t> in, std::span<uint8_t> out, size_t* got);

// The usual CRC-32 (start with 0, the result is final).
uint32_t Crc32(uint32_t crc, const void* data, size_t size);
