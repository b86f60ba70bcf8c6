// A whole file mapped read-only into memory; readers work on its bytes
// without per-record system calls.
#pragma once

#include <cstdint>
#include <span>
#include <string>

class TMappedFile {
 public:
  // Raises EXLSError "Cannot open file "<name>". <reason>" when the file
  // cannot be opened or mapped.
  explicit TMappedFile(const std::string& path);
  ~TMappedFile();
  TMappedFile(const TMappedFile&) = delete;
  TMappedFile& operator=(const TMappedFile&) = delete;

  std::span<const uint8_t> bytes() const { return {data_, size_}; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;
};
