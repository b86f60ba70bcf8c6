#include "app/safe_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

namespace {

std::string Reason(int err) { return std::strerror(err); }

// The folder part of a path with its trailing '/', or empty for a bare name.
std::string FolderPart(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string JoinFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::atomic<TTempNamer> tempNamer{nullptr};

std::string DefaultTempName(unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  static const unsigned salt = std::random_device{}();
  char name[64];
  std::snprintf(name, sizeof name, ".pc-%ld-%08x%04x.tmp", long(::getpid()), salt ^ (attempt * 0x9E3779B9u),
                counter.fetch_add(1) & 0xFFFFu);
  return name;
}

// Removes the hidden temporaries of ours in folder whose process is gone
// (killed between writing and naming them) and that are older than ten
// minutes (a process of another PID namespace may share the folder): only
// regular files of this user named as DefaultTempName names them.
void RemoveStaleTemps(const std::string& folder) {
  DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return;
  const time_t now = ::time(nullptr);
  while (const dirent* e = ::readdir(d)) {
    long pid = 0;
    char hex[13] = {}, tail[8] = {};
    if (std::sscanf(e->d_name, ".pc-%ld-%12[0-9a-f]%7s", &pid, hex, tail) != 3 || std::strlen(hex) != 12 ||
        std::strcmp(tail, ".tmp") != 0 || pid <= 0 || pid == long(::getpid()))
      continue;
    if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;  // the process is there (or not ours to ask)
    const std::string path = JoinFolder(folder, e->d_name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        now - st.st_mtime < 600)
      continue;
    ::unlink(path.c_str());
  }
  ::closedir(d);
}

// Creates a new, uniquely named hidden file in folder for writing. Exclusive
// creation also refuses a link planted at the name.
int CreateTemp(const std::string& folder, std::string& tempPath) {
  const TTempNamer namer = tempNamer.load();
  if (!namer) RemoveStaleTemps(folder);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    tempPath = JoinFolder(folder, namer ? namer(attempt) : DefaultTempName(attempt));
    int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// Writes everything and flushes it to disk; false with errno set on failure.
bool WriteAndSync(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= size_t(n);
  }
  while (::fsync(fd) != 0)
    if (errno != EINTR) return false;
  return true;
}

// Writes, flushes and closes; on failure removes the file and raises.
void FinishTemp(int fd, const std::string& tempPath, std::string_view bytes, const std::string& reportPath) {
  bool ok = WriteAndSync(fd, bytes);
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tempPath.c_str());
    throw EFileError(reportPath, Reason(err));
  }
}

}  // namespace

void SetTempNamer(TTempNamer namer) { tempNamer.store(namer); }

std::string ResolveFileLinks(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::vector<char> buf(size_t(st.st_size > 0 ? st.st_size : 255) + 2);
    ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size() - 1);
    if (n < 0) throw EFileError(path, Reason(errno));
    if (size_t(n) >= buf.size() - 1) throw EFileError(path, Reason(ENAMETOOLONG));
    std::string target(buf.data(), size_t(n));
    p = !target.empty() && target[0] == '/' ? target : FolderPart(p) + target;
  }
  throw EFileError(path, Reason(ELOOP));
}

TFileLock::TFileLock(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  // A lock file made by another user may be read-only to us: a shared
  // descriptor locks as well.
  if (fd_ < 0 && errno == EACCES) fd_ = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) throw EFileError(path, Reason(errno));
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    ::close(fd_);
    throw EFileError(path, Reason(err));
  }
}

TFileLock::~TFileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

void ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
  const std::string target = ResolveFileLinks(path);
  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists) {
    if (S_ISDIR(old.st_mode)) throw EFileError(path, Reason(EISDIR));
    // A file its owner made read-only stays unchanged, as a write in place would.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) throw EFileError(path, Reason(errno));
  }
  std::string temp;
  int fd = CreateTemp(FolderPart(target), temp);
  if (fd < 0) throw EFileError(path, Reason(errno));
  if (exists) {
    if (::fchmod(fd, old.st_mode & 07777) != 0) {
      int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      throw EFileError(path, Reason(err));
    }
    // Root updating a user's file keeps it theirs; others cannot change owners.
    if (::geteuid() == 0) (void)!::fchown(fd, old.st_uid, old.st_gid);
  }
  FinishTemp(fd, temp, bytes, path);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    throw EFileError(path, Reason(err));
  }
  SyncFolder(FolderPart(target));
}

std::string WriteNewTempFile(const std::string& folder, std::string_view bytes) {
  std::string temp;
  int fd = CreateTemp(folder, temp);
  if (fd < 0) throw EFileError(temp, Reason(errno), true);
  FinishTemp(fd, temp, bytes, temp);
  return temp;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

TNewFile::TNewFile(const std::string& folder, std::string_view bytes) {
  // A file of no name needs the kernel's support, the file system's, and
  // /proc to link it by; otherwise a hidden temporary file takes its place.
  static const bool proc = ::access("/proc/self/fd", X_OK) == 0;
  int fd = proc ? ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666) : -1;
  if (fd < 0) {
    temp_ = WriteNewTempFile(folder, bytes);
    return;
  }
  if (!WriteAndSync(fd, bytes)) {
    const int err = errno;
    ::close(fd);
    throw EFileError(JoinFolder(folder, "(new file)"), Reason(err));
  }
  fd_ = fd;
}

TNewFile::~TNewFile() {
  if (fd_ >= 0) ::close(static_cast<int>(fd_));  // unnamed, it goes with its descriptor
  if (!named_ && !temp_.empty()) ::unlink(temp_.c_str());
}

bool TNewFile::Name(const std::string& to) {
  if (fd_ < 0) {
    named_ = RenameNoReplace(temp_, to);
    return named_;
  }
  // A link refuses a name that exists in any form, a dangling link included.
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", static_cast<int>(fd_));
  if (::linkat(AT_FDCWD, proc, AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    if (errno == EEXIST) return false;
    throw EFileError(to, Reason(errno));
  }
  named_ = true;
  ::close(static_cast<int>(fd_));
  fd_ = -1;
  return true;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  // File systems without the no-replace rename: a new hard link is refused
  // just the same when the name exists.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) throw EFileError(to, Reason(errno));
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno == EEXIST) return false;
  // Nor hard links (network shares, FAT): a copy under a name created
  // exclusively, the same promise without the atomic step.
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) throw EFileError(to, Reason(errno));
  return CopyToNewFile(from, to);
}

bool CopyToNewFile(const std::string& from, const std::string& to) {
  std::string bytes;
  int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) throw EFileError(from, Reason(errno));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(in);
      throw EFileError(from, Reason(err));
    }
    if (n == 0) break;
    bytes.append(buf, size_t(n));
  }
  ::close(in);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (out < 0) {
    if (errno == EEXIST) return false;
    throw EFileError(to, Reason(errno));
  }
  FinishTemp(out, to, bytes, to);
  ::unlink(from.c_str());
  return true;
}

void RemoveFileQuietly(const std::string& path) { ::unlink(path.c_str()); }

void SyncFolder(const std::string& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Some file systems refuse to sync a folder; the data itself is on disk.
  (void)::fsync(fd);
  ::close(fd);
}
