#include "workbook/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "workbook/types.h"

namespace {
[[noreturn]] void OpenError(const std::string& path, int err) {
  throw EXLSError("Cannot open file \"" + path + "\". " + std::strerror(err));
}

// The mappings alive now, so that only their pages are ever given back.
struct TMappings {
  std::mutex mu;
  std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
};
TMappings& Mappings() {
  static TMappings m;
  return m;
}
}  // namespace

bool TMappedFile::IsSpecialFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

TMappedFile::TMappedFile(const std::string& path, void (*check)(std::span<const uint8_t> head)) {
  // Non-blocking: a FIFO put in the file's place cannot hang the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) OpenError(path, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    OpenError(path, e);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    OpenError(path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  size_ = static_cast<size_t>(st.st_size);
  if (check) {
    uint8_t head[8];
    ssize_t n = ::pread(fd, head, sizeof head, 0);
    if (n < 0) {
      int e = errno;
      ::close(fd);
      OpenError(path, e);
    }
    try {
      check({head, static_cast<size_t>(n)});
    } catch (...) {
      ::close(fd);
      throw;
    }
  }
  if (size_ > 0) {
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (p == MAP_FAILED) {
      int e = errno;
      ::close(fd);
      OpenError(path, e);
    }
    data_ = static_cast<const uint8_t*>(p);
    mapped_ = true;
    TMappings& m = Mappings();
    std::lock_guard<std::mutex> lock(m.mu);
    m.ranges.emplace_back(reinterpret_cast<uintptr_t>(p), reinterpret_cast<uintptr_t>(p) + size_);
  }
  ::close(fd);
}

TMappedFile::~TMappedFile() {
  if (!mapped_) return;
  {
    TMappings& m = Mappings();
    std::lock_guard<std::mutex> lock(m.mu);
    const auto key = std::make_pair(reinterpret_cast<uintptr_t>(data_), reinterpret_cast<uintptr_t>(data_) + size_);
    auto it = std::find(m.ranges.begin(), m.ranges.end(), key);
    if (it != m.ranges.end()) m.ranges.erase(it);
  }
  ::munmap(const_cast<uint8_t*>(data_), size_);
}

void TMappedFile::ReleasePages(const uint8_t* p, size_t n) {
  static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
  if (to <= from) return;
  TMappings& m = Mappings();
  std::lock_guard<std::mutex> lock(m.mu);
  for (const auto& [lo, hi] : m.ranges)
    if (from >= lo && to <= hi) {
      // A private read-only file mapping: the pages are clean, dropping them
      // loses nothing.
      ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
      return;
    }
}
