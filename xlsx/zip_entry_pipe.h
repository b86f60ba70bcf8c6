// A large Deflate entry inflated on a second thread while the caller parses
// what is already there. The worker fills a few reused chunks ahead of the
// reader, so the bytes pass through memory that stays in cache and nothing
// grows with the entry. The reader sees the bytes and the errors of
// TZipEntryStream at the same reads: corrupt data, a wrong CRC-32 and data
// past the declared size fail the read that reaches the last good byte, data
// that ends early the read that asks for more. The worker also checks the
// bytes as UTF-8 (the encoding of nearly every part), so that this costs the
// reader nothing.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "xlsx/utf8_check.h"
#include "xlsx/zip_archive.h"

class TZipEntryPipe : public TByteSource {
 public:
  explicit TZipEntryPipe(const TZipEntryData& e);
  ~TZipEntryPipe() override;
  TZipEntryPipe(const TZipEntryPipe&) = delete;
  TZipEntryPipe& operator=(const TZipEntryPipe&) = delete;
  size_t Fill(uint8_t* dst, size_t cap) override;
  uint64_t Size() const override { return stream_.Size(); }
  // The worker checks the bytes as UTF-8, off the reader's thread.
  bool ChecksUtf8() const override { return true; }
  uint64_t InvalidUtf8() const override { return utf8_bad_; }

  static constexpr size_t kChunkSize = 256 * 1024;
  // Eight chunks keep the reader fed while the worker, ahead of it, brings
  // in a fresh 2 MiB page of heap for it (platform::PrefaultHeap), which can
  // take a few milliseconds.
  static constexpr size_t kChunks = 8;

 private:
  struct TChunk {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
    TZipEntryStream::TFault fault = TZipEntryStream::sfNone;
    bool last = false;  // nothing follows this chunk
    uint64_t utf8_bad = TUtf8Check::kValid;  // as far as this chunk
  };
  void Work();

  TZipEntryStream stream_;
  TUtf8Check check_;  // the worker's
  uint64_t utf8_bad_ = TUtf8Check::kValid;  // the reader's: as far as the chunk held
  std::array<TChunk, kChunks> chunks_;
  std::mutex mu_;
  std::condition_variable cv_;
  size_t produced_ = 0;  // chunks handed to the reader so far (ring position = count % kChunks)
  size_t consumed_ = 0;  // chunks the reader gave back
  bool stop_ = false;
  std::exception_ptr error_;  // anything else the worker ran into (out of memory)
  size_t pos_ = 0;            // reader's offset in chunk consumed_ when it is held
  bool holding_ = false;
  bool done_ = false;  // the reader has used up the last chunk
  TZipEntryStream::TFault fault_ = TZipEntryStream::sfNone;  // what ended it
  std::thread worker_;
};
