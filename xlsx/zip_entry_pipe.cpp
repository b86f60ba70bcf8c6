#include "xlsx/zip_entry_pipe.h"

#include <cstring>

#include "platform/platform.h"

TZipEntryPipe::TZipEntryPipe(const TZipEntryData& e) : stream_(e) {
  for (TChunk& c : chunks_) c.data = std::make_unique_for_overwrite<uint8_t[]>(kChunkSize);
  worker_ = std::thread([this] { Work(); });
}

TZipEntryPipe::~TZipEntryPipe() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  worker_.join();
}

void TZipEntryPipe::Work() {
  for (;;) {
    TChunk* c;
    {
      std::unique_lock<std::mutex> lock(mu_);
      // Ahead of the reader: bring in fresh heap for it meanwhile.
      while (!stop_ && produced_ - consumed_ >= kChunks) {
        lock.unlock();
        const bool more = platform::PrefaultHeap();
        lock.lock();
        if (!more) break;
      }
      cv_.wait(lock, [&] { return stop_ || produced_ - consumed_ < kChunks; });
      if (stop_) return;
      c = &chunks_[produced_ % kChunks];
    }
    // The chunk is the worker's until it is published below.
    c->size = 0;
    c->fault = TZipEntryStream::sfNone;
    c->last = false;
    try {
      while (c->size < kChunkSize) {
        size_t n = stream_.TryFill(c->data.get() + c->size, kChunkSize - c->size, c->fault);
        c->size += n;
        if (c->fault != TZipEntryStream::sfNone || n == 0) {
          c->last = true;
          break;
        }
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(mu_);
      error_ = std::current_exception();
      c->last = true;
    }
    check_.Check(c->data.get(), c->size);
    if (c->last) check_.End();
    c->utf8_bad = check_.Bad();
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++produced_;
    }
    cv_.notify_all();
    if (c->last) return;
  }
}

size_t TZipEntryPipe::Fill(uint8_t* dst, size_t cap) {
  size_t got = 0;
  while (got < cap) {
    if (done_) {
      // A fault is raised by the Fill that asks for bytes past it.
      if (fault_ != TZipEntryStream::sfNone) stream_.Raise(fault_);
      break;
    }
    if (!holding_) {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [&] { return produced_ > consumed_; });
      holding_ = true;
      pos_ = 0;
      utf8_bad_ = chunks_[consumed_ % kChunks].utf8_bad;
    }
    TChunk& c = chunks_[consumed_ % kChunks];
    size_t n = std::min(cap - got, c.size - pos_);
    std::memcpy(dst + got, c.data.get() + pos_, n);
    pos_ += n;
    got += n;
    if (pos_ < c.size) break;
    // The chunk is used up.
    if (c.last) {
      done_ = true;
      fault_ = c.fault;
      std::exception_ptr err;
      {
        std::lock_guard<std::mutex> lock(mu_);
        err = error_;
      }
      if (err) std::rethrow_exception(err);
      // Corrupt data, data past the declared size and a wrong CRC-32 are
      // found with the last good byte, so the read that reaches it fails.
      if (fault_ != TZipEntryStream::sfNone && fault_ != TZipEntryStream::sfShort) stream_.Raise(fault_);
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++consumed_;
      holding_ = false;
    }
    cv_.notify_all();
  }
  return got;
}
