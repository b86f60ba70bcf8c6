// What differs between the systems the program runs on: reading files,
// scratch files, the running executable, heap tuning, case mapping, local
// time and the console. One implementation per system (platform_posix.cpp,
// platform_windows.cpp); paths are UTF-8 on both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Failures are errno values (Windows errors are mapped to the nearest one),
// so that messages read the same on every system.
std::string ErrorText(int err);
// The errno value of the last failed system call.
int LastSystemError();

// A whole regular file, mapped read-only. The file stays open while it is
// mapped, so that a change made to it meanwhile can be told.
struct TFileView {
  const uint8_t* data = nullptr;
  size_t size = 0;
  intptr_t file = -1;       // the open file (descriptor or handle)
  int64_t written = 0;      // its modification time when mapped
  int guard = -1;           // its entry among the guarded mappings
};
// Returns 0 or an errno value (EISDIR for a folder, EINVAL for other
// non-regular files). check, when given, sees the first bytes (up to 8)
// before the file is mapped and may raise to refuse it.
//
// A file cut short while it is mapped (another program saving it, a share
// losing it) takes the bytes beyond its new end out of the mapping: reading
// them would end the program (SIGBUS, or an in-page error on Windows). The
// mapping is guarded instead: pages the file lost read as zeros from then on,
// and FileViewChanged tells it.
int MapFile(const std::string& path, TFileView& view, void (*check)(std::span<const uint8_t> head) = nullptr);
// True when path names something other than a regular file (a folder, a
// FIFO, a device); false when it cannot be examined.
bool IsSpecialFile(const std::string& path);
void UnmapFile(TFileView& view);
// True when the mapped file changed since it was mapped: it lost pages under
// the mapping, or its size or modification time differ now.
bool FileViewChanged(const TFileView& view);
// The size of a memory page.
size_t PageSize();
// Drops whole pages of a read-only file mapping from memory; the file's bytes
// are read again when they are touched.
void ReleaseMappedPages(const void* p, size_t n);

// The length of a path's folder part, its last delimiter included: '/' and,
// on Windows, also '\\' and ':'. 0 when the path has no folder.
size_t FolderLength(std::string_view path);
// The delimiter that joins a folder and a name.
extern const char kPathDelimiter;

// An open file of our own: a descriptor on POSIX, a handle on Windows.
using TFileHandle = intptr_t;
constexpr TFileHandle kNoFile = -1;

// Creates a new file for reading and writing, readable by the user only;
// fails when the name exists, also as a link. Returns 0 or an errno value.
int CreateExclusiveFile(const std::string& path, TFileHandle& out);
int WriteAll(TFileHandle f, const void* data, size_t size);  // 0 or errno
void CloseFile(TFileHandle f);
bool RemoveFile(const std::string& path);
// fopen with a UTF-8 path.
FILE* OpenFile(const std::string& path, const char* mode);
// 0 when the file can be opened for reading, else an errno value.
int CheckReadable(const std::string& path);

// The user's temporary folder, without a trailing delimiter.
std::string TempFolder();
// The path of the running executable; empty when unknown.
std::string ExecutablePath();
// Sixteen upper-case hex digits from the executable's own header (the
// build-id of an ELF file; the link time stamp and image size of a PE
// file), or empty when it cannot be read.
std::string ExecutableHeaderId();

// Heap settings for large loads; nothing where the system allocator needs none.
void TuneHeap();
// Makes the heap ready for a load of about bytes (the address space for it at
// once, backed by huge pages), within what limits on the process allow;
// when the system refuses, the heap grows as it needs. Nothing before
// TuneHeap, or where TuneHeap does nothing.
void ReserveHeap(uint64_t bytes);
// Touches bytes of fresh heap and gives them back, so that the next blocks
// of about that size find their pages already there: for a thread that
// would otherwise wait, while another works. Nothing where TuneHeap does
// nothing, or for blocks the allocator maps on their own.
void WarmHeap(uint64_t bytes);
// Brings in the next stretch of fresh heap above the allocator's top, for a
// thread that would otherwise wait while another allocates; true when it
// did, false when the heap is far enough ahead (or this cannot be done).
bool PrefaultHeap();

// Simple Unicode upper-casing of one UTF-16 unit, whatever the locale.
char16_t UpperCaseUnit(char16_t c);

// Code page conversion with the system's converter, for the code pages
// workbook/codepage.h knows. A byte that starts no valid character becomes
// U+FFFD; a character the code page lacks becomes "?". False when the system
// has no converter for the code page.
bool DecodeText(std::span<const uint8_t> bytes, int codepage, std::u16string& out);
bool EncodeText(std::u16string_view text, int codepage, std::string& out);
// Decodes without replacing: bad := the offset of the first byte that
// starts no valid (or no complete) character, or the size when there is
// none; out holds the text before it. False when there is no converter.
bool DecodeTextStrict(std::span<const uint8_t> bytes, int codepage, std::u16string& out, size_t& bad);
// at := the index of the first character the code page lacks, if any.
bool FindUnencodableText(std::u16string_view text, int codepage, std::optional<size_t>& at);

// Local calendar time.
std::tm LocalTime(std::time_t t);

// Standard output as plain bytes: UTF-8 text with LF line ends.
void PrepareStandardStreams();
// Whether text written to a standard stream may colour fields with terminal
// escape sequences: a terminal on Linux; on Windows a console that accepted
// virtual terminal processing.
bool ShowsColors(FILE* f);
// Writes UTF-8 text to stdout or stderr after what is buffered there. A
// Windows console gets it as UTF-16 (WriteConsoleW), so that it shows Chinese
// whatever its code page; files and pipes get the bytes. False when it could
// not be written (errno says why where the C library knows).
bool WriteStream(FILE* f, const void* data, size_t size);
// The command-line arguments (without the program name) as UTF-8.
std::vector<std::string> Arguments(int argc, char** argv);

}  // namespace platform
