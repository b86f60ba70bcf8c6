#include "platform/platform.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <locale.h>
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {

std::string ErrorText(int err) { return std::strerror(err); }

int LastSystemError() { return errno; }

bool IsSpecialFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

namespace {

// The mappings guarded against a file cut short under them. The SIGBUS
// handler reads this table, so it is a fixed array of atomics: no lock, no
// allocation. A mapping that finds no free entry is mapped unguarded.
struct TGuardedMapping {
  std::atomic<uintptr_t> from{0}, to{0};  // [from, to) in whole pages; from 0: free
  std::atomic<bool> lost{false};          // pages were replaced by zeros
};
constexpr int kGuardedMappings = 64;
TGuardedMapping guarded[kGuardedMappings];
struct sigaction previous_bus_action;
std::atomic<uintptr_t> guard_page_size{0};

void OnBusError(int sig, siginfo_t* info, void* context) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  const uintptr_t page = guard_page_size.load(std::memory_order_relaxed);
  for (TGuardedMapping& g : guarded) {
    const uintptr_t from = g.from.load(std::memory_order_acquire);
    const uintptr_t to = g.to.load(std::memory_order_acquire);
    if (from <= 1 || at < from || at >= to) continue;  // free, being claimed, or another
    // The file ended before this page: everything from here to the
    // mapping's end is gone from it. Zero pages take their place, so that
    // the faulting read (and every later one) finds bytes; the reader sees
    // damaged input, which it checks anyway, and the change is reported.
    const uintptr_t start = at & ~(page - 1);
    void* p = ::mmap(reinterpret_cast<void*>(start), to - start, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                     -1, 0);
    if (p == MAP_FAILED) break;
    g.lost.store(true, std::memory_order_release);
    return;
  }
  // Not a mapping of ours: what was there before.
  if ((previous_bus_action.sa_flags & SA_SIGINFO) && previous_bus_action.sa_sigaction) {
    previous_bus_action.sa_sigaction(sig, info, context);
  } else if (previous_bus_action.sa_handler != SIG_DFL && previous_bus_action.sa_handler != SIG_IGN &&
             !(previous_bus_action.sa_flags & SA_SIGINFO)) {
    previous_bus_action.sa_handler(sig);
  } else {
    // The default action: the fault repeats once the handler returns.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGBUS, &dfl, nullptr);
  }
}

int GuardMapping(const uint8_t* data, size_t size) {
  static std::once_flag installed;
  std::call_once(installed, [] {
    guard_page_size.store(static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE)), std::memory_order_relaxed);
    struct sigaction act {};
    act.sa_sigaction = OnBusError;
    act.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&act.sa_mask);
    ::sigaction(SIGBUS, &act, &previous_bus_action);
  });
  const uintptr_t page = guard_page_size.load(std::memory_order_relaxed);
  const uintptr_t from = reinterpret_cast<uintptr_t>(data);
  const uintptr_t to = (from + size + page - 1) & ~(page - 1);
  for (int i = 0; i < kGuardedMappings; ++i) {
    TGuardedMapping& g = guarded[i];
    uintptr_t expected = 0;
    // Claimed by a provisional start of 1, no address of a mapping.
    if (!g.from.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) continue;
    g.lost.store(false, std::memory_order_relaxed);
    g.to.store(to, std::memory_order_release);
    g.from.store(from, std::memory_order_release);
    return i;
  }
  return -1;
}

}  // namespace

int MapFile(const std::string& path, TFileView& view, void (*check)(std::span<const uint8_t> head)) {
  view = {};
  // Non-blocking: a FIFO put in the file's place cannot hang the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  struct stat st;
  int err = 0;
  if (::fstat(fd, &st) != 0)
    err = errno;
  else if (!S_ISREG(st.st_mode))
    err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (!err && check) {
    uint8_t head[8];
    ssize_t n = ::pread(fd, head, sizeof head, 0);
    if (n < 0) {
      err = errno;
    } else {
      try {
        check({head, static_cast<size_t>(n)});
      } catch (...) {
        ::close(fd);
        throw;
      }
    }
  }
  if (!err && st.st_size > 0) {
    size_t size = static_cast<size_t>(st.st_size);
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (p == MAP_FAILED) {
      err = errno;
    } else {
      view.data = static_cast<const uint8_t*>(p);
      view.size = size;
      view.guard = GuardMapping(view.data, size);
    }
  }
  if (err || !view.data) {
    ::close(fd);
    return err;
  }
  view.file = fd;
  view.written = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return 0;
}

void UnmapFile(TFileView& view) {
  if (view.guard >= 0) guarded[view.guard].from.store(0, std::memory_order_release);
  if (view.data) ::munmap(const_cast<uint8_t*>(view.data), view.size);
  if (view.file >= 0) ::close(static_cast<int>(view.file));
  view = {};
}

bool FileViewChanged(const TFileView& view) {
  if (!view.data) return false;
  if (view.guard >= 0 && guarded[view.guard].lost.load(std::memory_order_acquire)) return true;
  struct stat st;
  if (view.file < 0 || ::fstat(static_cast<int>(view.file), &st) != 0) return false;
  return static_cast<size_t>(st.st_size) != view.size ||
         int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec != view.written;
}

size_t PageSize() { return static_cast<size_t>(::sysconf(_SC_PAGESIZE)); }

// A private read-only file mapping: the pages are clean, dropping them loses
// nothing.
void ReleaseMappedPages(const void* p, size_t n) { ::madvise(const_cast<void*>(p), n, MADV_DONTNEED); }

size_t FolderLength(std::string_view path) {
  size_t at = path.rfind('/');
  return at == std::string_view::npos ? 0 : at + 1;
}
const char kPathDelimiter = '/';

int CreateExclusiveFile(const std::string& path, TFileHandle& out) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  out = fd;
  return 0;
}

int WriteAll(TFileHandle f, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(static_cast<int>(f), p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

void CloseFile(TFileHandle f) {
  if (f != kNoFile) ::close(static_cast<int>(f));
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

int CheckReadable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0 ? 0 : errno; }

std::string TempFolder() {
  const char* t = std::getenv("TMPDIR");
  if (t && t[0] == '/') {
    struct stat st;
    if (::stat(t, &st) == 0 && S_ISDIR(st.st_mode)) return t;
  }
  return "/tmp";
}

std::string ExecutablePath() {
  std::vector<char> buf(PATH_MAX + 1);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  return n > 0 ? std::string(buf.data(), size_t(n)) : std::string();
}

namespace {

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
      size_t name_len = (nh.n_namesz + 3) & ~size_t{3};
      size_t desc_len = (nh.n_descsz + 3) & ~size_t{3};
      size_t total = sizeof nh + name_len + desc_len;
      if (total > left) break;
      const uint8_t* name = p + sizeof nh;
      const uint8_t* desc = name + name_len;
      if (nh.n_type == NT_GNU_BUILD_ID && nh.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0 && nh.n_descsz >= 8) {
        char buf[17];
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

}  // namespace

std::string ExecutableHeaderId() {
  std::string id;
  dl_iterate_phdr(FindBuildId, &id);
  if (!id.empty()) return id;
  // Without a build-id: the executable's modification time and size.
  struct stat st;
  if (::stat("/proc/self/exe", &st) == 0) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%08X%08X", static_cast<unsigned>(st.st_mtime & 0xFFFFFFFF),
                  static_cast<unsigned>(st.st_size & 0xFFFFFFFF));
    return buf;
  }
  return {};
}

namespace {
// Blocks up to this size come from the heap (see TuneHeap).
constexpr int kHeapBlockLimit = 32 << 20;
// A transparent huge page.
constexpr uintptr_t kHuge = uintptr_t(2) << 20;
// Reservations for a workbook: at least this much, at most the reservation
// that serves the largest loads measured (1,000,000 rows).
constexpr uint64_t kMinReserve = uint64_t(32) << 20, kMaxReserve = uint64_t(512) << 20;
bool heap_tuned = false;
std::mutex reserve_mu;
// The heap's huge-page stretch (see ReserveHeap) and how far from its start
// PrefaultHeap has brought pages in; only one thread at a time prefaults.
std::atomic<uintptr_t> huge_from{0}, huge_end{0};
std::atomic<uintptr_t> prefaulted{0};
std::atomic_flag prefaulting = ATOMIC_FLAG_INIT;

// At most a quarter of a limit put on the process's address space or data
// segment: the reservation must leave room for the mapped file, thread
// stacks and the blocks mapped on their own.
uint64_t LimitedReserve(uint64_t bytes) {
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit rl;
    if (::getrlimit(resource, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) bytes = std::min<uint64_t>(bytes, rl.rlim_cur / 4);
  }
  return bytes;
}

// Grows the heap by pad bytes at once, the new stretch asked to be backed by
// huge pages (top: the free bytes at the heap's top now). False when the
// system refuses the growth (the heap then grows as it needs, in small
// steps).
bool GrowHeap(uint64_t pad, size_t top) {
  // A block larger than the top's free bytes makes the heap grow, by the
  // block and the pad.
  const size_t probe = top + (256 << 10);
  if (probe >= size_t(kHeapBlockLimit)) return true;
  const uintptr_t brk_before = reinterpret_cast<uintptr_t>(sbrk(0));
  mallopt(M_TOP_PAD, static_cast<int>(pad));
  void* p = std::malloc(probe);
  // Whatever came of it, later growth takes small steps again: a pad left
  // in place would make every growth ask for the whole reservation.
  mallopt(M_TOP_PAD, 1 << 20);
  if (!p) return false;
  const uintptr_t block = reinterpret_cast<uintptr_t>(p);
  const uintptr_t brk_end = reinterpret_cast<uintptr_t>(sbrk(0));
  // Only when the block came from the heap just grown (not from free space
  // within it, a mapping of its own or another allocator's region) does the
  // stretch hold the heap alone.
  const bool grown = brk_end > brk_before && block < brk_end && brk_end - block <= probe + pad + 2 * kHuge;
  const uintptr_t start = (block + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = brk_end & ~(kHuge - 1);
  std::free(p);
  if (!grown || end <= start) return true;
  if (madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE) != 0) return true;
  if (!huge_from.load(std::memory_order_relaxed)) {
    prefaulted.store(start, std::memory_order_relaxed);
    huge_end.store(end, std::memory_order_relaxed);
    huge_from.store(start, std::memory_order_release);
    // The heap's top begins at a random place within a 2 MiB page, which
    // small pages must back: up to 512 faults more on every load, depending
    // on chance. A block that is never used fills that stretch, so the heap
    // grows from the next huge page on; untouched, it costs no memory.
    constexpr size_t kChunkHead = 2 * sizeof(size_t);
    static void* volatile filler = nullptr;
    if (start - block > 4 * kChunkHead) filler = std::malloc(start - block - 2 * kChunkHead);
  } else if (start <= huge_end.load(std::memory_order_relaxed) + kHuge) {
    huge_end.store(end, std::memory_order_relaxed);  // the stretch goes on
  }
  return true;
}

}  // namespace

void TuneHeap() {
  // Fresh memory is what a big load pays for most: every page touched for
  // the first time costs a fault, and on virtual machines a costly one.
  // Keep blocks up to 32 MiB in the heap and never give freed heap memory
  // back, so that memory freed by one step of a load (a grown vector's old
  // buffer, a part's scratch data) is reused by the next instead of being
  // mapped and faulted in again.
  mallopt(M_MMAP_THRESHOLD, kHeapBlockLimit);
  // One heap for every thread: the string table that the .xlsx reader's
  // shared-strings thread fills outlives the thread, so its memory should
  // come from the main heap (grown in large steps, backed by huge pages)
  // rather than from a thread heap where every 4 KiB page faults separately.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  heap_tuned = true;
}

void ReserveHeap(uint64_t bytes) {
  // Grow the heap in one step for the whole load and ask for transparent
  // huge pages on it: a first touch then costs one fault per 2 MiB instead
  // of one per 4 KiB. The reservation is address space only; pages count
  // when touched. It is as large as the workbook is likely to need, never
  // more than a limit on the process leaves room for; refused, it is tried
  // at half the size, down to the least worth having.
  if (!heap_tuned) return;
  std::lock_guard<std::mutex> lock(reserve_mu);
  bytes = LimitedReserve(std::min(std::max(bytes, kMinReserve), kMaxReserve));
  // Free memory at the heap's top is what the heap holds already.
  const uint64_t top = mallinfo2().keepcost;
  if (top >= bytes) return;
  for (uint64_t pad = (bytes - top + kHuge - 1) & ~uint64_t(kHuge - 1); pad >= kHuge; pad /= 2)
    if (GrowHeap(pad, top)) return;
}

bool PrefaultHeap() {
  // Fresh pages cost most on a virtual machine whose host takes back the
  // memory the machine leaves free: the first touch of each 2 MiB page then
  // waits for the host, some twenty times as long as for a page freed a
  // moment ago, and the reading thread would pay for every one. A thread
  // that would otherwise wait brings in the next huge page above the heap's
  // top, where the allocator carves the next blocks. Populating changes no
  // contents: pages already there stay as they are, and pages not yet
  // touched read as zeros either way.
  if (!huge_from.load(std::memory_order_acquire) || prefaulting.test_and_set(std::memory_order_acquire)) return false;
  const uintptr_t stretch_end = huge_end.load(std::memory_order_relaxed);
  bool brought = false;
  const uintptr_t at = prefaulted.load(std::memory_order_relaxed);
  // The top chunk is the heap's unused end: its start is where blocks are
  // carved next. Pages are brought in up to the end of the huge page after
  // the one it starts in.
  const uintptr_t brk_end = reinterpret_cast<uintptr_t>(sbrk(0));
  const struct mallinfo2 info = mallinfo2();
  const uintptr_t top = brk_end - std::min<uintptr_t>(info.keepcost, brk_end);
  const uintptr_t goal = std::min({stretch_end, brk_end & ~(kHuge - 1), (top & ~(kHuge - 1)) + 2 * kHuge});
  if (at < goal) {
    brought = madvise(reinterpret_cast<void*>(at), kHuge, MADV_POPULATE_WRITE) == 0;
    // Unsupported (before Linux 5.14) or refused: stop trying.
    prefaulted.store(brought ? at + kHuge : stretch_end, std::memory_order_relaxed);
  }
  prefaulting.clear(std::memory_order_release);
  return brought;
}

void WarmHeap(uint64_t bytes) {
  // A freed block of the heap goes back to its free space, which is never
  // given back to the system (TuneHeap): the next blocks reuse its pages.
  if (!heap_tuned || bytes == 0 || bytes >= uint64_t(kHeapBlockLimit)) return;
  void* p = std::malloc(static_cast<size_t>(bytes));
  if (!p) return;
  volatile char* v = static_cast<char*>(p);
  for (uint64_t at = 0; at < bytes; at += 4096) v[at] = 0;
  std::free(p);
}

namespace {

locale_t UnicodeLocale() {
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l ? l : static_cast<locale_t>(nullptr);
  }();
  return loc;
}

}  // namespace

char16_t UpperCaseUnit(char16_t c) {
  locale_t loc = UnicodeLocale();
  wint_t u = loc ? towupper_l(c, loc) : towupper(c);
  return u <= 0xFFFF ? static_cast<char16_t>(u) : c;
}

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

void PrepareStandardStreams() {}

bool ShowsColors(FILE* f) { return ::isatty(::fileno(f)) != 0; }

bool WriteStream(FILE* f, const void* data, size_t size) { return std::fwrite(data, 1, size, f) == size; }

std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace platform
