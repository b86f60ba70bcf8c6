#include "app/heap_tuning.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

void TuneHeap() {
  // Fresh memory is what a big load pays for most: every page touched for
  // the first time costs a fault, and on virtual machines a costly one.
  // Keep blocks up to 32 MiB in the heap and never give freed heap memory
  // back, so that memory freed by one step of a load (a grown vector's old
  // buffer, a part's scratch data) is reused by the next instead of being
  // mapped and faulted in again.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  // One heap for every thread: the string table that the .xlsx reader's
  // shared-strings thread fills outlives the thread, so its memory should
  // come from the main heap (grown in large steps, backed by huge pages)
  // rather than from a thread heap where every 4 KiB page faults separately.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // Grow the heap in large steps and ask for transparent huge pages on it:
  // a first touch then costs one fault per 2 MiB instead of one per 4 KiB.
  // The reservation is address space only; pages count when touched.
  constexpr size_t kPad = size_t(512) << 20;
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  mallopt(M_TOP_PAD, static_cast<int>(kPad));
  void* p = std::malloc(256 << 10);
  if (!p) return;
  const uintptr_t block = reinterpret_cast<uintptr_t>(p);
  const uintptr_t brk_end = reinterpret_cast<uintptr_t>(sbrk(0));
  std::free(p);
  mallopt(M_TOP_PAD, 1 << 20);
  // Only when the block came from the heap just grown (not from a mapping of
  // its own or another allocator's region) does the range hold the heap alone.
  if (block >= brk_end || brk_end - block > kPad + 2 * kHuge) return;
  const uintptr_t start = (block + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = brk_end & ~(kHuge - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}
