// Reads the SST record (00FCh) and the CONTINUE records it spills into
// ([MS-XLS] 2.4.265, 2.5.293 XLUnicodeRichExtendedString): strings split
// across records, with the flags byte that starts each continued character
// fragment, and formatting runs and phonetic blocks crossing records without
// one.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "biff/xls_stream.h"

// Receives the strings of the table in order.
class TSSTSink {
 public:
  virtual ~TSSTSink() = default;
  virtual void SetTotalCount(int32_t total, uint32_t strings) = 0;
  // chars: len bytes (8-bit) or 2 × len bytes (16-bit, little-endian); runs:
  // 4 bytes each (first character, font index); phonetic: the block as stored.
  virtual void AddString(std::span<const uint8_t> chars, uint32_t len, bool wide,
                         std::span<const uint8_t> runs, std::span<const uint8_t> phonetic) = 0;
};

// The stream is positioned at the SST body of rec_size bytes. Reads at most
// the number of strings the record gives, fewer when the SST and its CONTINUE
// records end first. Leaves the stream at the end of the record that holds
// the last string.
void ReadSSTRecords(TXLSStream& stream, uint16_t rec_size, TSSTSink& sink);
