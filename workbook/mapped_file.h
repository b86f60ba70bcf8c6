// A whole file mapped read-only into memory; readers work on its bytes
// without per-record system calls.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/platform.h"

class TMappedFile {
 public:
  // Raises EXLSError "Cannot open file "<name>". <reason>" when the file
  // cannot be opened or mapped.
  explicit TMappedFile(const std::string& path) : TMappedFile(path, nullptr) {}
  // check sees the first bytes (up to 8; fewer in a shorter file) before the
  // file is mapped, and may raise to refuse it: a file that is no workbook
  // is then never read.
  TMappedFile(const std::string& path, void (*check)(std::span<const uint8_t> head));
  // True when path names something other than a regular file (a folder, a
  // FIFO, a device); false when it cannot be examined.
  static bool IsSpecialFile(const std::string& path);
  ~TMappedFile();
  TMappedFile(const TMappedFile&) = delete;
  TMappedFile& operator=(const TMappedFile&) = delete;

  std::span<const uint8_t> bytes() const { return {data_, size_}; }
  // True when the file changed since it was mapped (cut short, rewritten):
  // what was read from it is not one version of the file. Bytes it lost
  // while mapped read as zeros.
  bool Changed() const;

  // Gives back the memory of the whole pages within [p, p + n) when they lie
  // in a file mapped here (a later read of them reads the file again), so a
  // reader that has consumed part of a large file does not keep it resident.
  // Bytes of anything else are left alone. Any thread may call it.
  static void ReleasePages(const uint8_t* p, size_t n);

 private:
  platform::TFileView view_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;
};
