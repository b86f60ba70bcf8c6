/*
 * Inflates a raw Deflate stream held in memory, piece by piece, into buffers the caller supplies.
 * The constructor gives zlib the first stretch of input and keeps the remainder; each Inflate call
 * resumes where the last one stopped, refilling from it as needed. The input is not copied, so it
 * must outlive the object.
 */
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

#include "platform/deflate.h"

struct TInflateStream::TState {
  z_stream z{};
  // zlib counts its input in 32-bit steps: the rest waits here.
  const uint8_t* rest = nullptr;
  size_t rest_size = 0;
  ~TState() { inflateEnd(&z); }
};

TInflateStream::TInflateStream(std::span<const uint8_t> in) : s_(std::make_unique<TState>()) {
  // Negative window bits select raw Deflate: zlib then expects no header and checks no trailing
  // checksum.
  if (inflateInit2(&s_->z, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  const size_t first = std::min<size_t>(in.size(), UINT_MAX);
  s_->z.next_in = const_cast<uint8_t*>(in.data());
  s_->z.avail_in = static_cast<uInt>(first);
  s_->rest = in.data() + first;
  s_->rest_size = in.size() - first;
}

TInflateStream::~TInflateStream() = default;

TInflateStream::TStep TInflateStream::Inflate(uint8_t* out, size_t cap, size_t* got) {
  z_stream& z = s_->z;
  size_t done = 0;
  TStep step = isFull;
  while (done < cap) {
    if (z.avail_in == 0 && s_->rest_size) {
      const size_t n = std::min<size_t>(s_->rest_size, UINT_MAX);
      z.next_in = const_cast<uint8_t*>(s_->rest);
      z.avail_in = static_cast<uInt>(n);
      s_->rest += n;
      s_->rest_size -= n;
    }
    z.next_out = out + done;
    z.avail_out = static_cast<uInt>(std::min<size_t>(cap - done, UINT_MAX));
    const uInt room = z.avail_out;
    const int rc = inflate(&z, Z_NO_FLUSH);
    done += room - z.avail_out;
    if (rc == Z_STREAM_END) {
      step = isEnd;
      break;
    }
    // Output room is never zero here and waiting input was handed over above, so this cannot mean
    // a full buffer.
    if (rc == Z_BUF_ERROR) {  // input used up, no progress possible
      step = isShort;
      break;
    }
    if (rc != Z_OK) {
      step = isBad;
      break;
    }
  }
  *got = done;
  return step;
}

const uint8_t* TInflateStream::NextIn() const { return s_->z.next_in; }
