// Raw Deflate inflation into a buffer of known size and CRC-32, from
// libdeflate where it is built, else from zlib (PC_USE_LIBDEFLATE); and
// inflation piece by piece, from ISA-L's igzip where it is built, else from
// zlib (PC_USE_ISAL).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

// A raw Deflate stream inflated into successive buffers. Over the same bytes
// every backend ends the same way (the end of the stream, input used up, no
// valid data); how many bytes a damaged stream gives before its fault may
// differ, and they are never the content of a good entry.
class TInflateStream {
 public:
  explicit TInflateStream(std::span<const uint8_t> in);
  ~TInflateStream();
  TInflateStream(const TInflateStream&) = delete;
  TInflateStream& operator=(const TInflateStream&) = delete;

  enum TStep : uint8_t {
    isFull,   // out is full; the stream may go on
    isEnd,    // the stream ended
    isShort,  // the input is used up before the stream's end
    isBad,    // no valid Deflate data
  };
  // Inflates into out[0, cap); *got receives the bytes written, also those
  // before the end or a fault. After isEnd, isShort or isBad nothing more
  // may be asked.
  TStep Inflate(uint8_t* out, size_t cap, size_t* got);
  // The input up to here has been read.
  const uint8_t* NextIn() const;

 private:
  struct TState;
  std::unique_ptr<TState> s_;
};

// Makes the first inflation of a package start at once: the libraries that
// are loaded on first use are loaded now, by inflating an empty stream both
// ways. For a moment when this thread would otherwise wait, such as while a
// password is hashed on another.
inline void PrepareInflate() {
  // A final block with fixed codes that holds nothing but its end code.
  static constexpr uint8_t kEmpty[] = {0x03, 0x00};
  uint8_t out[1];
  size_t got = 0;
  InflateRaw(kEmpty, out, &got);
  TInflateStream(kEmpty).Inflate(out, sizeof out, &got);
  Crc32(0, out, 0);
}
