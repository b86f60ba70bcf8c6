#include "workbook/scratch_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/platform.h"
#include "workbook/types.h"

const std::string& ExecutableIdentifier() {
  static const std::string id = [] {
    std::string h = platform::ExecutableHeaderId();
    return h.empty() ? std::string("F7071B82_9A37_4511_8CCF_CAE74A4D0C99") : h;
  }();
  return id;
}

std::string NewGuidText() {
  std::random_device rd;
  uint8_t b[16];
  for (int i = 0; i < 16; i += 4) {
    uint32_t v = rd();
    std::memcpy(b + i, &v, 4);
  }
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return buf;
}

std::unique_ptr<TTempStream> TTempStream::Create(TTempFileMode mode) {
  std::unique_ptr<TTempStream> s(new TTempStream);
  if (mode == tfmInMemory) return s;
  std::string dir = platform::TempFolder();
  int err = 0;
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string path = dir + platform::kPathDelimiter + "XLS_" + ExecutableIdentifier() + NewGuidText() + ".tmp";
    platform::TFileHandle f;
    err = platform::CreateExclusiveFile(path, f);
    if (!err) {
      s->fd_ = f;
      s->path_ = path;
      return s;
    }
    if (err != EEXIST) break;
  }
  throw EXLSError("Cannot create scratch file in \"" + dir + "\". " + platform::ErrorText(err));
}

TTempStream::~TTempStream() {
  if (fd_ != platform::kNoFile) {
    platform::CloseFile(fd_);
    platform::RemoveFile(path_);
  }
}

void TTempStream::Write(std::span<const uint8_t> data) {
  if (fd_ == platform::kNoFile) {
    mem_.insert(mem_.end(), data.begin(), data.end());
    size_ += data.size();
    return;
  }
  if (int err = platform::WriteAll(fd_, data.data(), data.size()))
    throw EXLSError("Cannot write scratch file \"" + path_ + "\". " + platform::ErrorText(err));
  size_ += data.size();
}
