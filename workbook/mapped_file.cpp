#include "workbook/mapped_file.h"

#include "platform/platform.h"
#include "workbook/types.h"

bool TMappedFile::IsSpecialFile(const std::string& path) { return platform::IsSpecialFile(path); }

TMappedFile::TMappedFile(const std::string& path, void (*check)(std::span<const uint8_t> head)) {
  platform::TFileView view;
  if (int err = platform::MapFile(path, view, check))
    throw EXLSError("Cannot open file \"" + path + "\". " + platform::ErrorText(err));
  data_ = view.data;
  size_ = view.size;
  mapped_ = data_ != nullptr;
}

TMappedFile::~TMappedFile() {
  if (!mapped_) return;
  platform::TFileView view{data_, size_};
  platform::UnmapFile(view);
}
