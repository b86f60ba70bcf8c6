#include "workbook/mapped_file.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/platform.h"
#include "workbook/types.h"

namespace {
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

bool TMappedFile::IsSpecialFile(const std::string& path) { return platform::IsSpecialFile(path); }

TMappedFile::TMappedFile(const std::string& path, void (*check)(std::span<const uint8_t> head)) {
  if (int err = platform::MapFile(path, view_, check))
    throw EXLSError("Cannot open file \"" + path + "\". " + platform::ErrorText(err));
  data_ = view_.data;
  size_ = view_.size;
  mapped_ = data_ != nullptr;
  if (mapped_) {
    TMappings& m = Mappings();
    std::lock_guard<std::mutex> lock(m.mu);
    m.ranges.emplace_back(reinterpret_cast<uintptr_t>(data_), reinterpret_cast<uintptr_t>(data_) + size_);
  }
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
  platform::UnmapFile(view_);
}

bool TMappedFile::Changed() const { return platform::FileViewChanged(view_); }

void TMappedFile::ReleasePages(const uint8_t* p, size_t n) {
  static const uintptr_t page = platform::PageSize();
  // Rounds the start up and the end down to whole pages, which needs a page size that is a power
  // of two. With 4,096-byte pages, address 5000 and n = 10000 give 8192 to 12288, one page.
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
  if (to <= from) return;
  TMappings& m = Mappings();
  std::lock_guard<std::mutex> lock(m.mu);
  for (const auto& [lo, hi] : m.ranges)
    if (from >= lo && to <= hi) {
      platform::ReleaseMappedPages(reinterpret_cast<const void*>(from), to - from);
      return;
    }
}
