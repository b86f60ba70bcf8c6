#include "biff/sst_reader.h"

#include <cstdio>

#include "biff/record_ids.h"
#include "workbook/byte_reader.h"

namespace {

[[noreturn]] void MissingContinue() { throw EXLSError("CONTINUE record is missing in SST"); }

// The body bytes of the current record that are not yet consumed, and the
// step to the next CONTINUE record.
class TSSTCursor {
 public:
  TSSTCursor(TXLSStream& s, uint16_t size) : s_(s), rec_(s.Read(size)) {}

  size_t left() const { return rec_.size() - pos_; }
  std::span<const uint8_t> take(size_t n) {
    auto v = rec_.subspan(pos_, n);
    pos_ += n;
    return v;
  }
  uint8_t u8() { return take(1)[0]; }
  bool NextIfContinue() {
    if (s_.PeekHeader() != rid::CONTINUE) return false;
    Next();
    return true;
  }
  void Next() {
    TBIFFHeader h;
    if (s_.PeekHeader() != rid::CONTINUE || !s_.ReadHeader(h)) MissingContinue();
    rec_ = s_.Read(h.Length);
    pos_ = 0;
  }
  // n bytes that may run on into CONTINUE records (runs, phonetic blocks).
  std::span<const uint8_t> Bytes(size_t n, std::vector<uint8_t>& scratch) {
    if (n <= left()) return take(n);
    scratch.clear();
    while (n) {
      if (left() == 0) Next();
      const size_t k = std::min(n, left());
      auto v = take(k);
      scratch.insert(scratch.end(), v.begin(), v.end());
      n -= k;
    }
    return scratch;
  }

 private:
  TXLSStream& s_;
  std::span<const uint8_t> rec_;
  size_t pos_ = 0;
};

}  // namespace

void ReadSSTRecords(TXLSStream& stream, uint16_t rec_size, TSSTSink& sink) {
  TSSTCursor c(stream, rec_size);
  if (c.left() < 8) throw EXLSError("SST record is too short");
  TByteReader head(c.take(8));
  const int32_t total = head.i32le();
  const uint32_t count = head.u32le();
  sink.SetTotalCount(total, count);

  std::vector<uint8_t> chars_scratch, runs_scratch, phon_scratch;
  std::vector<uint16_t> wide_scratch;
  for (uint32_t i = 0; i < count; ++i) {
    // Writers exist whose count exceeds the strings they wrote; the table
    // ends with its last record, as spreadsheet programs read it.
    if (c.left() == 0 && !c.NextIfContinue()) return;
    // The header of a string lies within one record.
    if (c.left() < 3) throw EXLSError("SST split error: string header crosses a record boundary");
    TByteReader h(c.take(3));
    const uint16_t len = h.u16le();
    const uint8_t flags = h.u8();
    switch (flags) {
      case 0x00: case 0x01: case 0x04: case 0x05: case 0x08: case 0x09: case 0x0C: case 0x0D:
        break;
      default: {
        char msg[64];
        std::snprintf(msg, sizeof msg, "STT: Unhandled string type in Read (%.2X)", flags);
        throw EXLSError(msg);
      }
    }
    const size_t extra = ((flags & 0x08) ? 2 : 0) + ((flags & 0x04) ? 4 : 0);
    if (c.left() < extra) throw EXLSError("SST split error: string header crosses a record boundary");
    TByteReader x(c.take(extra));
    const uint16_t run_count = (flags & 0x08) ? x.u16le() : 0;
    const uint32_t phon_size = (flags & 0x04) ? x.u32le() : 0;

    bool wide = flags & 0x01;
    std::span<const uint8_t> chars;
    const size_t width = wide ? 2 : 1;
    if (size_t(len) * width <= c.left()) {
      chars = c.take(size_t(len) * width);
    } else {
      // Fragments: the first at the string's own width, each further one
      // at the width its CONTINUE's flags byte gives.
      wide_scratch.clear();
      bool any_wide = wide;
      bool frag_wide = wide;
      size_t missing = len;
      bool first = true;
      while (missing) {
        if (!first) {
          c.Next();
          if (c.left() == 0) continue;
          const uint8_t f = c.u8();
          if ((f & 0x01) && f != 0x01 && !wide)
            throw EXLSError("SST split error: unicode part in compressed string.");
          frag_wide = f & 0x01;
          any_wide |= frag_wide;
        }
        first = false;
        const size_t fw = frag_wide ? 2 : 1;
        const size_t n = std::min(missing, c.left() / fw);
        auto frag = c.take(n * fw);
        for (size_t k = 0; k < n; ++k)
          wide_scratch.push_back(frag_wide ? uint16_t(frag[2 * k] | frag[2 * k + 1] << 8) : frag[k]);
        missing -= n;
        if (missing && c.left() < fw) c.take(c.left());  // an odd byte cannot start a character
      }
      chars_scratch.clear();
      if (any_wide) {
        for (uint16_t ch : wide_scratch) {
          chars_scratch.push_back(uint8_t(ch));
          chars_scratch.push_back(uint8_t(ch >> 8));
        }
      } else {
        for (uint16_t ch : wide_scratch) chars_scratch.push_back(uint8_t(ch));
      }
      wide = any_wide;
      chars = chars_scratch;
    }
    auto runs = c.Bytes(size_t(run_count) * 4, runs_scratch);
    auto phon = c.Bytes(phon_size, phon_scratch);
    sink.AddString(chars, len, wide, runs, phon);
  }
  // Bytes after the last string stay unread; the loop goes on after the
  // record rather than inside it.
  c.take(c.left());
}
