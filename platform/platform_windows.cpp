#include "platform/platform.h"
#include "platform/windows_text.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace platform {

std::wstring Wide(std::string_view utf8) {
  // The converter treats a zero length as an error, so empty text is answered here. The first call
  // below only measures, the second fills: "é.xls" is 6 bytes and gives 5 units. The length is
  // passed explicitly, so no terminator is counted.
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), w.data(), n);
  return w;
}

std::string Utf8(std::wstring_view w) {
  if (w.empty()) return {};
  // For UTF-8 the last two arguments, the default character and its flag, must be null or the call
  // fails.
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

namespace {

// The errno value whose text says what the Windows error says.
int ErrnoOf(DWORD e) {
  // Unlisted errors become EIO, so the result is never 0 and callers can keep 0 for success.
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CANT_ACCESS_FILE: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return EIO;
  }
}

}  // namespace

std::string ErrorText(int err) { return std::strerror(err); }

// Call this straight after the failure: another API call may overwrite the thread's last error.
int LastSystemError() { return ErrnoOf(GetLastError()); }

bool IsSpecialFile(const std::string& path) {
  DWORD attrs = GetFileAttributesW(Wide(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

namespace {

// The mappings guarded against a file that loses pages under them (a file
// on a share cut short or gone): the exception handler reads this table, so
// it is a fixed array of atomics. A mapping that finds no free entry is
// mapped unguarded.
struct TGuardedMapping {
  std::atomic<uintptr_t> from{0}, to{0};  // the view; from 0: free, 1: being claimed
  std::atomic<bool> lost{false};          // the view was replaced by zeros
};
constexpr int kGuardedMappings = 64;
TGuardedMapping guarded[kGuardedMappings];

LONG CALLBACK OnInPageError(EXCEPTION_POINTERS* e) {
  const EXCEPTION_RECORD* r = e->ExceptionRecord;
  if (r->ExceptionCode != EXCEPTION_IN_PAGE_ERROR || r->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
  const uintptr_t at = static_cast<uintptr_t>(r->ExceptionInformation[1]);
  for (TGuardedMapping& g : guarded) {
    const uintptr_t from = g.from.load(std::memory_order_acquire);
    const uintptr_t to = g.to.load(std::memory_order_acquire);
    if (from <= 1 || at < from || at >= to) continue;
    // The file's bytes cannot be read any more: zero pages take the view's
    // place, so that the faulting read (and every later one) finds bytes;
    // the reader sees damaged input, which it checks anyway, and the change
    // is reported.
    if (g.lost.exchange(true, std::memory_order_acq_rel)) return EXCEPTION_CONTINUE_EXECUTION;
    void* base = reinterpret_cast<void*>(from);
    if (!UnmapViewOfFile(base) || !VirtualAlloc(base, to - from, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY))
      return EXCEPTION_CONTINUE_SEARCH;
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

int GuardMapping(const uint8_t* data, size_t size) {
  static const PVOID handler = AddVectoredExceptionHandler(1, OnInPageError);
  if (!handler) return -1;
  const uintptr_t from = reinterpret_cast<uintptr_t>(data);
  for (int i = 0; i < kGuardedMappings; ++i) {
    TGuardedMapping& g = guarded[i];
    uintptr_t expected = 0;
    if (!g.from.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) continue;
    g.lost.store(false, std::memory_order_relaxed);
    g.to.store(from + size, std::memory_order_release);
    g.from.store(from, std::memory_order_release);
    return i;
  }
  return -1;
}

int64_t LastWritten(HANDLE f) {
  FILETIME t;
  if (!GetFileTime(f, nullptr, nullptr, &t)) return 0;
  return int64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime;
}

}  // namespace

int MapFile(const std::string& path, TFileView& view, void (*check)(std::span<const uint8_t> head)) {
  view = {};
  const std::wstring w = Wide(path);
  DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) return EISDIR;
  HANDLE f = CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return ErrnoOf(GetLastError());
  int err = 0;
  LARGE_INTEGER size;
  if (GetFileType(f) != FILE_TYPE_DISK) {
    err = EINVAL;
  } else if (!GetFileSizeEx(f, &size)) {
    err = ErrnoOf(GetLastError());
  }
  if (!err && check) {
    uint8_t head[8];
    DWORD n = 0;
    if (!ReadFile(f, head, sizeof head, &n, nullptr)) {
      err = ErrnoOf(GetLastError());
    } else {
      try {
        check({head, n});
      } catch (...) {
        CloseHandle(f);
        throw;
      }
    }
  }
  if (!err && size.QuadPart > 0) {
    HANDLE m = CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!m) {
      err = ErrnoOf(GetLastError());
    } else {
      // The view keeps the mapping alive after its handle is closed.
      void* p = MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0);
      if (!p) {
        err = ErrnoOf(GetLastError());
      } else {
        view.data = static_cast<const uint8_t*>(p);
        view.size = static_cast<size_t>(size.QuadPart);
        view.guard = GuardMapping(view.data, view.size);
      }
      CloseHandle(m);
    }
  }
  if (err || !view.data) {
    CloseHandle(f);
    return err;
  }
  view.file = reinterpret_cast<intptr_t>(f);
  view.written = LastWritten(f);
  return 0;
}

void UnmapFile(TFileView& view) {
  bool lost = false;
  if (view.guard >= 0) {
    TGuardedMapping& g = guarded[view.guard];
    lost = g.lost.load(std::memory_order_acquire);
    g.from.store(0, std::memory_order_release);
  }
  if (view.data) {
    if (lost)
      VirtualFree(const_cast<uint8_t*>(view.data), 0, MEM_RELEASE);
    else
      UnmapViewOfFile(view.data);
  }
  if (view.file != -1) CloseHandle(reinterpret_cast<HANDLE>(view.file));
  view = {};
}

bool FileViewChanged(const TFileView& view) {
  if (!view.data) return false;
  if (view.guard >= 0 && guarded[view.guard].lost.load(std::memory_order_acquire)) return true;
  if (view.file == -1) return false;
  HANDLE f = reinterpret_cast<HANDLE>(view.file);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(f, &size)) return false;
  return static_cast<size_t>(size.QuadPart) != view.size || LastWritten(f) != view.written;
}

size_t PageSize() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}

// VirtualUnlock on pages that are not locked takes them out of the working
// set; those of a read-only file view are read from the file again.
void ReleaseMappedPages(const void* p, size_t n) { VirtualUnlock(const_cast<void*>(p), n); }

size_t FolderLength(std::string_view path) {
  // "C:\data\a.xls" gives 8 and "C:a.xls" gives 2.
  size_t at = path.find_last_of("/\\:");
  return at == std::string_view::npos ? 0 : at + 1;
}

const char kPathDelimiter = '\\';

int CreateExclusiveFile(const std::string& path, TFileHandle& out) {
  // CREATE_NEW fails on any existing name, a link included; others may only
  // read the file while it is open.
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ErrnoOf(GetLastError());
  out = reinterpret_cast<TFileHandle>(h);
  return 0;
}

int WriteAll(TFileHandle f, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // WriteFile takes a 32-bit length, so large data goes in steps of 1 GiB at most: 2.5 GiB takes
    // steps of 1, 1 and 0.5.
    DWORD step = static_cast<DWORD>(size < 0x40000000u ? size : 0x40000000u);
    DWORD done = 0;
    if (!::WriteFile(reinterpret_cast<HANDLE>(f), p, step, &done, nullptr)) return ErrnoOf(GetLastError());
    p += done;
    size -= done;
  }
  return 0;
}

void CloseFile(TFileHandle f) {
  if (f != kNoFile) CloseHandle(reinterpret_cast<HANDLE>(f));
}

bool RemoveFile(const std::string& path) { return DeleteFileW(Wide(path).c_str()) != 0; }

FILE* OpenFile(const std::string& path, const char* mode) {
  return _wfopen(Wide(path).c_str(), Wide(mode).c_str());
}

int CheckReadable(const std::string& path) {
  FILE* f = OpenFile(path, "rb");
  // ENOENT stands in when errno is unset, since 0 would mean readable.
  if (!f) return errno ? errno : ENOENT;
  std::fclose(f);
  return 0;
}

std::string TempFolder() {
  wchar_t buf[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  // A result above the buffer's size is the length needed, not a path; the current folder serves
  // then.
  if (n == 0 || n > MAX_PATH + 1) return ".";
  // Trailing delimiters go, except after a drive colon: "C:\Temp\" becomes "C:\Temp", but "C:\"
  // stays, as "C:" alone means that drive's current folder.
  std::wstring w(buf, n);
  while (w.size() > 1 && (w.back() == L'\\' || w.back() == L'/') && w[w.size() - 2] != L':') w.pop_back();
  return Utf8(w);
}

std::string ExecutablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
    if (n == 0) return {};
    // A path that was cut short returns the full buffer size, so only a smaller result is
    // complete; otherwise the buffer doubles, from 260 to 520 and so on.
    if (n < buf.size()) return Utf8(std::wstring_view(buf.data(), n));
    buf.resize(buf.size() * 2);
  }
}

std::string ExecutableHeaderId() {
  // The loaded image starts with its own headers.
  const auto* base = reinterpret_cast<const uint8_t*>(GetModuleHandleW(nullptr));
  if (!base) return {};
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  // Both signatures are checked before the fields behind them are used; e_lfanew is the offset of
  // the second header from the image's start.
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return {};
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return {};
  char buf[17];
  std::snprintf(buf, sizeof buf, "%08X%08X", static_cast<unsigned>(nt->FileHeader.TimeDateStamp),
                static_cast<unsigned>(nt->OptionalHeader.SizeOfImage));
  return buf;
}

void TuneHeap() {}

void ReserveHeap(uint64_t) {}

void WarmHeap(uint64_t) {}

bool PrefaultHeap() { return false; }

char16_t UpperCaseUnit(char16_t c) {
  wchar_t in = static_cast<wchar_t>(c), out = in;
  // Room for one unit in and one out; if the mapping fails, the character comes back unchanged.
  if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, &in, 1, &out, 1, nullptr, nullptr, 0) != 1) return c;
  return static_cast<char16_t>(out);
}

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_s(&tm, &t);
  return tm;
}

namespace {

// A standard stream that is a console, with what WriteStream keeps of a
// character whose UTF-8 bytes were cut between two writes.
struct TConsoleStream {
  HANDLE Console = nullptr;  // null: not a console
  bool Colors = false;       // virtual terminal processing accepted
  std::string Pending;
};
TConsoleStream console_streams[2];  // stdout, stderr

TConsoleStream* ConsoleStream(FILE* f) {
  if (f == stdout) return &console_streams[0];
  if (f == stderr) return &console_streams[1];
  return nullptr;
}

// The length of s without a last character whose bytes are not all there.
size_t CompleteUtf8Length(std::string_view s) {
  size_t lead = s.size();
  for (size_t back = 0; back < 4 && lead > 0; ++back) {
    const unsigned char c = static_cast<unsigned char>(s[--lead]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte
    const size_t need = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    return s.size() - lead < need ? lead : s.size();
  }
  return s.size();
}

}  // namespace

void PrepareStandardStreams() {
  // The same bytes as elsewhere: no CR before LF, UTF-8 text.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  FILE* streams[2] = {stdout, stderr};
  for (int i = 0; i < 2; ++i) {
    TConsoleStream& s = console_streams[i];
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(streams[i])));
    DWORD mode;
    s = {};
    if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) continue;
    s.Console = h;
    // Failing fields are drawn in red with terminal colour sequences where
    // the console interprets them (not the console of older systems).
    s.Colors = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
               SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

bool ShowsColors(FILE* f) {
  const TConsoleStream* s = ConsoleStream(f);
  return s && s->Console && s->Colors;
}

bool WriteStream(FILE* f, const void* data, size_t size) {
  TConsoleStream* s = ConsoleStream(f);
  if (!s || !s->Console) return std::fwrite(data, 1, size, f) == size;
  if (std::fflush(f) != 0) return false;
  s->Pending.append(static_cast<const char*>(data), size);
  const size_t complete = CompleteUtf8Length(s->Pending);
  const std::wstring text = Wide(std::string_view(s->Pending).substr(0, complete));
  s->Pending.erase(0, complete);
  // Older consoles take at most some 64 KiB a call.
  for (size_t at = 0; at < text.size();) {
    const DWORD step = static_cast<DWORD>(std::min<size_t>(text.size() - at, 8192));
    DWORD done = 0;
    if (!WriteConsoleW(s->Console, text.data() + at, step, &done, nullptr) || done == 0) {
      errno = ErrnoOf(GetLastError());
      return false;
    }
    at += done;
  }
  return true;
}

std::vector<std::string> Arguments(int argc, char** argv) {
  // The wide command line: file names in any script, whatever the code page.
  int n = 0;
  wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n);
  // Without the wide command line the ordinary arguments serve, minus the program name; an argc of
  // 0 gives an empty list.
  if (!w) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> args;
  for (int i = 1; i < n; ++i) args.push_back(Utf8(w[i]));
  // The array and its strings are one block, freed only after every argument has been copied.
  LocalFree(w);
  return args;
}

}  // namespace platform
