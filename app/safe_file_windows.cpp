// The Windows form of the safe file operations: CREATE_NEW for exclusive
// creation (a link at the name counts as taken), LockFileEx for the lock,
// MoveFileExW with write-through for the replacing and the refusing rename.
#include "app/safe_file.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/platform.h"
#include "platform/windows_text.h"

using platform::Wide;

namespace {

std::string Reason() { return platform::ErrorText(platform::LastSystemError()); }

std::string FolderPart(const std::string& path) { return path.substr(0, platform::FolderLength(path)); }

bool NameTaken(DWORD e) { return e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS; }

// A new file for writing; fails when the name exists in any form.
HANDLE CreateNew(const std::string& path, DWORD attributes) {
  return CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                     attributes | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

std::atomic<TTempNamer> tempNamer{nullptr};

std::string DefaultTempName(unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  static const unsigned salt = std::random_device{}();
  char name[64];
  std::snprintf(name, sizeof name, ".pc-%lu-%08x%04x.tmp", static_cast<unsigned long>(GetCurrentProcessId()),
                salt ^ (attempt * 0x9E3779B9u), counter.fetch_add(1) & 0xFFFFu);
  return name;
}

// Removes the hidden temporaries of ours in the folder (prefix: its path
// with a closing separator) whose process is gone (killed between writing
// and naming them) and that are older than ten minutes: only files named as
// DefaultTempName names them.
void RemoveStaleTemps(const std::string& prefix) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(Wide(prefix + ".pc-*.tmp").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const uint64_t now100ns = uint64_t(now.dwHighDateTime) << 32 | now.dwLowDateTime;
  do {
    const std::string name = platform::Utf8(found.cFileName);
    unsigned long pid = 0;
    char hex[13] = {}, tail[8] = {};
    if (std::sscanf(name.c_str(), ".pc-%lu-%12[0-9a-f]%7s", &pid, hex, tail) != 3 || std::strlen(hex) != 12 ||
        std::strcmp(tail, ".tmp") != 0 || pid == GetCurrentProcessId() ||
        (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
      continue;
    const uint64_t written = uint64_t(found.ftLastWriteTime.dwHighDateTime) << 32 | found.ftLastWriteTime.dwLowDateTime;
    if (now100ns < written || now100ns - written < uint64_t(600) * 10000000) continue;
    if (HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid)) {
      CloseHandle(process);
      continue;
    }
    if (GetLastError() != ERROR_INVALID_PARAMETER) continue;  // there, or not ours to ask
    DeleteFileW(Wide(prefix + name).c_str());
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

// Creates a new, uniquely named hidden file in folder for writing.
HANDLE CreateTemp(const std::string& folder, std::string& tempPath) {
  const TTempNamer namer = tempNamer.load();
  // Inside the folder also when it is named without a closing separator
  // (beside it, the file could lie on another volume than its target).
  const bool closed = folder.empty() || folder.back() == '\\' || folder.back() == '/';
  const std::string prefix = closed ? folder : folder + '\\';
  if (!namer) RemoveStaleTemps(prefix);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    tempPath = prefix + (namer ? namer(attempt) : DefaultTempName(attempt));
    HANDLE h = CreateNew(tempPath, FILE_ATTRIBUTE_HIDDEN);
    if (h != INVALID_HANDLE_VALUE || !NameTaken(GetLastError())) return h;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

// Writes, flushes to disk and closes; on failure removes the file and raises.
void FinishTemp(HANDLE h, const std::string& tempPath, std::string_view bytes, const std::string& reportPath) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  bool ok = true;
  while (ok && left > 0) {
    DWORD done = 0;
    ok = WriteFile(h, p, DWORD(left < 0x40000000u ? left : 0x40000000u), &done, nullptr) != 0;
    p += done;
    left -= done;
  }
  ok = ok && FlushFileBuffers(h);
  std::string reason = ok ? std::string() : Reason();
  CloseHandle(h);
  if (!ok) {
    DeleteFileW(Wide(tempPath).c_str());
    throw EFileError(reportPath, reason);
  }
}

}  // namespace

void SetTempNamer(TTempNamer namer) { tempNamer.store(namer); }

std::string ResolveFileLinks(const std::string& path) { return path; }

TFileLock::TFileLock(const std::string& path) {
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
    h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw EFileError(path, Reason());
  OVERLAPPED at{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &at)) {
    std::string reason = Reason();
    CloseHandle(h);
    throw EFileError(path, reason);
  }
  fd_ = reinterpret_cast<intptr_t>(h);
}

TFileLock::~TFileLock() {
  if (fd_ != -1) CloseHandle(reinterpret_cast<HANDLE>(fd_));  // closing releases the lock
}

void ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
  const std::wstring target = Wide(path);
  const DWORD attrs = GetFileAttributesW(target.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) throw EFileError(path, platform::ErrorText(EISDIR));
    // A file its owner made read-only stays unchanged, as a write in place would.
    if (attrs & FILE_ATTRIBUTE_READONLY) throw EFileError(path, platform::ErrorText(EACCES));
  }
  std::string temp;
  HANDLE h = CreateTemp(FolderPart(path), temp);
  if (h == INVALID_HANDLE_VALUE) throw EFileError(path, Reason());
  FinishTemp(h, temp, bytes, path);
  if (!MoveFileExW(Wide(temp).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    std::string reason = Reason();
    DeleteFileW(Wide(temp).c_str());
    throw EFileError(path, reason);
  }
  if (attrs != INVALID_FILE_ATTRIBUTES)
    SetFileAttributesW(target.c_str(), attrs & ~DWORD(FILE_ATTRIBUTE_TEMPORARY));
  else
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

std::string WriteNewTempFile(const std::string& folder, std::string_view bytes) {
  std::string temp;
  HANDLE h = CreateTemp(folder, temp);
  if (h == INVALID_HANDLE_VALUE) throw EFileError(temp, Reason(), true);
  FinishTemp(h, temp, bytes, temp);
  return temp;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Windows has no file without a name: a hidden temporary file is named.
TNewFile::TNewFile(const std::string& folder, std::string_view bytes) : temp_(WriteNewTempFile(folder, bytes)) {}

TNewFile::~TNewFile() {
  if (!named_) DeleteFileW(Wide(temp_).c_str());
}

bool TNewFile::Name(const std::string& to) {
  named_ = RenameNoReplace(temp_, to);
  return named_;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING an existing name, a link included, is refused.
  if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
    SetFileAttributesW(Wide(to).c_str(), FILE_ATTRIBUTE_NORMAL);
    return true;
  }
  if (NameTaken(GetLastError())) return false;
  throw EFileError(to, Reason());
}

bool CopyToNewFile(const std::string& from, const std::string& to) {
  platform::TFileView view;
  if (int err = platform::MapFile(from, view)) throw EFileError(from, platform::ErrorText(err));
  std::string bytes(reinterpret_cast<const char*>(view.data), view.size);
  platform::UnmapFile(view);
  HANDLE h = CreateNew(to, FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) {
    if (NameTaken(GetLastError())) return false;
    throw EFileError(to, Reason());
  }
  FinishTemp(h, to, bytes, to);
  DeleteFileW(Wide(from).c_str());
  return true;
}

void RemoveFileQuietly(const std::string& path) { DeleteFileW(Wide(path).c_str()); }

// The renames above are written through; NTFS journals the folder entries.
void SyncFolder(const std::string&) {}
