#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstdint>

#include "platform/deflate.h"

struct TInflateStream::TState {
  inflate_state st;
  // igzip counts its input in 32-bit steps: the rest waits here.
  const uint8_t* rest = nullptr;
  size_t rest_size = 0;
};

TInflateStream::TInflateStream(std::span<const uint8_t> in) : s_(std::make_unique<TState>()) {
  isal_inflate_init(&s_->st);
  s_->st.crc_flag = ISAL_DEFLATE;  // raw Deflate; the CRC-32 is checked by the caller
  const size_t first = std::min<size_t>(in.size(), UINT32_MAX);
  s_->st.next_in = const_cast<uint8_t*>(in.data());
  s_->st.avail_in = static_cast<uint32_t>(first);
  s_->rest = in.data() + first;
  s_->rest_size = in.size() - first;
}

TInflateStream::~TInflateStream() = default;

TInflateStream::TStep TInflateStream::Inflate(uint8_t* out, size_t cap, size_t* got) {
  inflate_state& st = s_->st;
  size_t done = 0;
  TStep step = isFull;
  while (done < cap) {
    if (st.avail_in == 0 && s_->rest_size) {
      const size_t n = std::min<size_t>(s_->rest_size, UINT32_MAX);
      st.next_in = const_cast<uint8_t*>(s_->rest);
      st.avail_in = static_cast<uint32_t>(n);
      s_->rest += n;
      s_->rest_size -= n;
    }
    st.next_out = out + done;
    st.avail_out = static_cast<uint32_t>(std::min<size_t>(cap - done, UINT32_MAX));
    const uint32_t room = st.avail_out, in_before = st.avail_in;
    const int rc = isal_inflate(&st);
    const uint32_t produced = room - st.avail_out;
    done += produced;
    if (rc != ISAL_DECOMP_OK) {  // invalid block, symbol or distance
      step = isBad;
      break;
    }
    if (st.block_state == ISAL_BLOCK_FINISH) {
      step = isEnd;
      break;
    }
    // igzip returns when its input is used up: a call that can take no
    // input and give no output means the stream is cut short.
    if (produced == 0 && st.avail_in == in_before && s_->rest_size == 0) {
      step = isShort;
      break;
    }
  }
  *got = done;
  return step;
}

const uint8_t* TInflateStream::NextIn() const { return s_->st.next_in; }
