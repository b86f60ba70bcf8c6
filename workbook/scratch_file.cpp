/*
 * Provides an append-only scratch stream, held in a vector or in an exclusively created file, and
 * the names such a file needs. Create takes the folder from TempFolder and builds the name from
 * ExecutableIdentifier and NewGuidText. From then on fd_ decides the path: a negative value sends
 * Write to memory and leaves the destructor nothing to remove, while an open descriptor is closed
 * and its file unlinked when the stream dies.
 */
#include "workbook/scratch_file.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "workbook/types.h"

namespace {

// Callback for dl_iterate_phdr, which stops at the first nonzero return. Both exits return 1, so
// shared libraries are not visited and the string stays empty when the program has no usable
// build-id.
int FindBuildId(struct dl_phdr_info* info, size_t, void* data) {
  auto* out = static_cast<std::string*>(data);
  // The first object reported is the main program.
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_NOTE) continue;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(info->dlpi_addr + ph.p_vaddr);
    size_t left = ph.p_memsz;
    while (left >= sizeof(ElfW(Nhdr))) {
      ElfW(Nhdr) nh;
      std::memcpy(&nh, p, sizeof nh);
      // Name and descriptor are each padded to four bytes: a size of 5 takes 8, a size of 4 stays
      // 4.
      size_t name_len = (nh.n_namesz + 3) & ~size_t{3};
      size_t desc_len = (nh.n_descsz + 3) & ~size_t{3};
      size_t total = sizeof nh + name_len + desc_len;
      if (total > left) break;
      const uint8_t* name = p + sizeof nh;
      const uint8_t* desc = name + name_len;
      if (nh.n_type == NT_GNU_BUILD_ID && nh.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0 && nh.n_descsz >= 8) {
        char buf[17];
        // Each call writes two digits and a terminator that the next call overwrites; eight bytes
        // fill buf with 16 digits and one final zero.
        for (int k = 0; k < 8; ++k) std::snprintf(buf + 2 * k, 3, "%02X", desc[k]);
        *out = buf;
        return 1;
      }
      p += total;
      left -= total;
    }
  }
  return 1;  // only the main program counts
}

std::string ComputeIdentifier() {
  std::string id;
  dl_iterate_phdr(FindBuildId, &id);
  if (!id.empty()) return id;
  struct stat st;
  if (::stat("/proc/self/exe", &st) == 0) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%08X%08X", static_cast<unsigned>(st.st_mtime & 0xFFFFFFFF),
                  static_cast<unsigned>(st.st_size & 0xFFFFFFFF));
    return buf;
  }
  return "F7071B82_9A37_4511_8CCF_CAE74A4D0C99";
}

}  // namespace

const std::string& ExecutableIdentifier() {
  static const std::string id = ComputeIdentifier();
  return id;
}

std::string TempFolder() {
  const char* t = std::getenv("TMPDIR");
  if (t && t[0] == '/') {
    struct stat st;
    if (::stat(t, &st) == 0 && S_ISDIR(st.st_mode)) return t;
  }
  return "/tmp";
}

std::string NewGuidText() {
  std::random_device rd;
  uint8_t b[16];
  for (int i = 0; i < 16; i += 4) {
    uint32_t v = rd();
    std::memcpy(b + i, &v, 4);
  }
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  // Forces the top two bits to 10: 0xFF becomes 0xBF, 0x12 becomes 0x92.
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return buf;
}

std::unique_ptr<TTempStream> TTempStream::Create(TTempFileMode mode) {
  std::unique_ptr<TTempStream> s(new TTempStream);
  if (mode == tfmInMemory) return s;
  std::string dir = TempFolder();
  int err = 0;
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string path = dir + "/XLS_" + ExecutableIdentifier() + NewGuidText() + ".tmp";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      s->fd_ = fd;
      s->path_ = path;
      return s;
    }
    err = errno;
    // Only a name clash is worth another GUID; other errors end the attempts at once.
    if (err != EEXIST) break;
  }
  throw EXLSError("Cannot create scratch file in \"" + dir + "\". " + std::strerror(err));
}

TTempStream::~TTempStream() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
}

void TTempStream::Write(std::span<const uint8_t> data) {
  if (fd_ < 0) {
    mem_.insert(mem_.end(), data.begin(), data.end());
    size_ += data.size();
    return;
  }
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EXLSError("Cannot write scratch file \"" + path_ + "\". " + std::strerror(errno));
    }
    // write may take just part of the block, so the loop continues behind it; size_ grows once the
    // whole block is out.
    done += static_cast<size_t>(n);
  }
  size_ += data.size();
}
