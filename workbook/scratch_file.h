// Scratch storage handed to the Excel 2007 reader while a package is loaded
// (a copy of the package for a workbook writer). On disk it is a file
// "XLS_" + executable identifier + GUID + ".tmp" in the temporary folder,
// created exclusively, readable by the user only, never through a link.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

enum TTempFileMode : uint8_t { tfmOnDisk, tfmInMemory };

class TTempStream {
 public:
  // Raises EXLSError when the file cannot be created.
  static std::unique_ptr<TTempStream> Create(TTempFileMode mode);
  ~TTempStream();
  TTempStream(const TTempStream&) = delete;
  TTempStream& operator=(const TTempStream&) = delete;

  void Write(std::span<const uint8_t> data);
  // Starts appending data on a background thread (on disk; in memory the
  // bytes are appended by FinishWrite). The bytes must stay valid until
  // FinishWrite or DiscardWrite returns.
  void BeginWrite(std::span<const uint8_t> data);
  // Waits for the started write; raises what Write would have raised.
  void FinishWrite();
  // Waits for the started write and takes its bytes out again.
  void DiscardWrite();
  uint64_t Size() const { return size_; }
  bool OnDisk() const { return fd_ != -1; }
  const std::string& Path() const { return path_; }  // empty in memory
  const std::vector<uint8_t>& Memory() const { return mem_; }

 private:
  TTempStream() = default;
  void WaitWrite();
  intptr_t fd_ = -1;  // platform::TFileHandle
  std::string path_;
  std::vector<uint8_t> mem_;
  uint64_t size_ = 0;
  std::span<const uint8_t> pending_;  // bytes of BeginWrite
  std::thread writer_;
  int write_errno_ = 0;  // what the background write ran into
  bool started_ = false;  // the background write runs (else FinishWrite writes)
  static constexpr size_t kBackgroundWriteMin = 1 << 20;
};

// Sixteen upper-case hex digits identifying the running executable (from
// its own header), or a fixed text.
const std::string& ExecutableIdentifier();
// A new random GUID in braced text form, {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
std::string NewGuidText();
