// Fills the model's string table from the SST record of an Excel 97-2003
// workbook, at once or on a second thread while the records after it are
// read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

#include "biff/xls_stream.h"
#include "workbook/sst.h"

// Reads the SST body of rec_size bytes at the stream's position and the
// CONTINUE records it spills into, adding its strings to the table.
void FillSST(TXLSStream& stream, uint16_t rec_size, TSST2& sst);

// The same, the strings added on a second thread. They are taken from the
// records here, on the reading thread (so the stream moves on exactly as
// FillSST moves it), and added in order on the thread while the caller reads
// the records that follow. Until Wait returns, the caller touches neither
// the string table nor the font table, and keeps the stream's bytes.
class TSSTFillJob {
 public:
  // Adds the strings at once when they are few or no thread can be had
  // (Running is then false). Raises what reading the records raises, the
  // strings before the fault added.
  TSSTFillJob(TXLSStream& stream, uint16_t rec_size, TSST2& sst);
  ~TSSTFillJob();
  TSSTFillJob(const TSSTFillJob&) = delete;
  TSSTFillJob& operator=(const TSSTFillJob&) = delete;

  bool Running() const { return thread_.joinable(); }
  // The positions the table holds once every string is added.
  size_t Positions() const { return positions_; }
  // Waits for the thread; raises what adding the strings raised.
  void Wait();

  // Tables of fewer strings are filled at once: a thread costs more.
  static inline size_t MinStrings = 4096;

 private:
  // A string as the record holds it; its bytes lie in the stream, or in
  // owned_ (those the record splits or that run on into a CONTINUE record).
  struct TString {
    size_t Chars, Phonetic;  // offsets: into the stream, or into owned_
    uint32_t Len, CharsLen, PhoneticLen, RunsAt, RunCount;
    bool Wide, CharsOwned, PhoneticOwned;
  };
  class TRecorder;
  void AddAll(size_t from, size_t to);

  TSST2& sst_;
  const uint8_t* stream_bytes_;
  std::vector<TString> strings_;
  std::vector<uint8_t> owned_;
  std::vector<TFormatRun> runs_;
  size_t positions_ = 0;
  std::exception_ptr error_;
  std::thread thread_;
};
