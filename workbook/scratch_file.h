// Scratch storage handed to the Excel 2007 reader while a package is loaded
// (a copy of the package for a workbook writer, made only when the writer
// asks for it: the package holds personal data). On disk it is a file
// "XLS_" + executable identifier + GUID + ".tmp" in the temporary folder,
// created exclusively, readable by the user only, never through a link.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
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
  uint64_t Size() const { return size_; }
  bool OnDisk() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }  // empty in memory
  const std::vector<uint8_t>& Memory() const { return mem_; }

 private:
  TTempStream() = default;
  int fd_ = -1;
  std::string path_;
  std::vector<uint8_t> mem_;
  uint64_t size_ = 0;
};

// Sixteen upper-case hex digits identifying the running executable (its ELF
// build-id, else its size and modification time), or a fixed text.
const std::string& ExecutableIdentifier();
// The temporary folder: $TMPDIR when it names a folder, else /tmp.
std::string TempFolder();
// A new random GUID in braced text form, {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
std::string NewGuidText();
