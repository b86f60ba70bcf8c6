// The examination of one file's data rows: the three record rules and the
// two duplicate tests, row after row in sheet order. A failing row becomes an
// outcome that the verification run lists.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "app/record_rules.h"
#include "app/seen_values.h"
#include "workbook/types.h"

struct TCheckColumns {
  int32_t UserNameCol = 0;
  int32_t IdCardCol = 0;
  int32_t MobileCol = 0;
  // The stricter checks (strict_rules.h) on top of the rules, with today's
  // date (yyyymmdd) for birth dates. Every row's texts are then read: the
  // plain-row shortcut knows only the rules.
  bool Strict = false;
  int32_t Today = 0;
};

// Appended to a listed ID or mobile number that repeats an earlier row's.
inline constexpr char16_t kDuplicateSuffix[] = u"(重复)";
inline constexpr size_t kDuplicateSuffixLength = sizeof(kDuplicateSuffix) / sizeof(char16_t) - 1;

// One failing row: the texts as listed and which fields failed.
struct TRowOutcome {
  int64_t Row = 0;
  WideString Name;    // as read, not trimmed
  WideString IdCard;  // trimmed, upper-cased, with the duplicate suffix if any
  WideString Mobile;  // trimmed, with the duplicate suffix if any
  bool NameOk = true, IdOk = true, MobileOk = true;
  bool IdRepeated = false, MobileRepeated = false;  // the suffix was appended
  // For a repeated value: the 1-based row of its first occurrence, or 0 when
  // the examiner did not keep it (the run then looks it up).
  uint32_t IdFirstRow = 0, MobileFirstRow = 0;
};

// A row whose three fields pass their rules and whose ID and mobile number
// are empty or digit strings, given by their codes (TSeenValues::CodeOf) and
// lengths (a length of 0: empty). Only the duplicate tests are left to make.
struct TPlainRow {
  uint64_t IdCode = 0, MobileCode = 0;
  uint8_t IdLen = 0, MobileLen = 0;
};

class TRowExaminer {
 public:
  // first: the first data row; expected: how many rows may come (a hint).
  TRowExaminer(const TCheckColumns& columns, int64_t first, size_t expected)
      : columns_(columns), next_(first), prefetch_(expected >= PrefetchRows), ids_(expected), mobiles_(expected) {}

  // From this many rows on, the texts of the rows a batch or two ahead are
  // asked for while a batch is read: with so many strings their records no
  // longer stay in the caches, and each read would wait for memory.
  static inline size_t PrefetchRows = 400000;
  // A prefetch(col, row, step) that does nothing.
  struct TNoPrefetch {
    void operator()(int32_t, int32_t, int) const {}
  };

  // The next row to examine: the rows before it are done.
  int64_t Next() const { return next_; }

  // Tells a row's fields from its cells where it can, without making their
  // texts: true for a plain row, described in out; false when the texts must
  // be read. Must be safe on two threads at once (ExamineWithHelper calls it
  // from both). Nearly every row of a sheet is plain, and making, copying and
  // trimming three texts per row is much of what examining it costs.
  using TPlainRead = std::function<bool(int32_t row, TPlainRow& out)>;
  void SetPlainRead(TPlainRead read) { plainRead_ = std::move(read); }

  // Examines the rows from Next() up to `to` (exclusive). read(col, row, out)
  // puts a cell's text into out; emit(outcome) takes each failing row. An
  // error raised by read passes through; Next() then names the first row not
  // done.
  template <class Read, class Emit>
  void Examine(int64_t to, Read&& read, Emit&& emit) {
    Examine(to, read, emit, TNoPrefetch{});
  }
  // The same; prefetch(col, row, step) is called for the cells of rows
  // about to be read (step 0, then step 1 a batch later) on a large sheet.
  template <class Read, class Emit, class Prefetch>
  void Examine(int64_t to, Read&& read, Emit&& emit, Prefetch&& prefetch) {
    // Rows are read in small batches and the seen-value slots of a batch are
    // requested from memory before the first of its rows is tested: with a
    // million rows the sets are far larger than the caches, and waiting for
    // each slot in turn would cost more than the rest of the row's work. The
    // rows are still tested strictly in order.
    while (next_ < to) {
      const int64_t batchStart = next_;
      const int64_t batchEnd = std::min<int64_t>(batchStart + kBatch, to);
      for (int64_t r = batchStart; r < batchEnd; ++r) {
        if (prefetch_) PrefetchAhead(columns_, r, to, prefetch);
        const int32_t row = int32_t(r);
        TPrepared& p = plain_[r - batchStart];
        p.Plain = plainRead_ && plainRead_(row, p);
        if (p.Plain) {
          PrefetchCodes(p);
          continue;
        }
        TRowOutcome& v = batch_[r - batchStart];
        v.Name.clear();
        v.IdCard.clear();
        v.Mobile.clear();
        read(columns_.UserNameCol, row, v.Name);
        read(columns_.IdCardCol, row, v.IdCard);
        TrimInPlace(v.IdCard);
        UpperAsciiInPlace(v.IdCard);
        read(columns_.MobileCol, row, v.Mobile);
        TrimInPlace(v.Mobile);
        ids_.Prefetch(v.IdCard);
        mobiles_.Prefetch(v.Mobile);
      }
      for (int64_t r = batchStart; r < batchEnd; ++r) {
        TRowOutcome& v = batch_[r - batchStart];
        if (plain_[r - batchStart].Plain) {
          ExaminePlain(plain_[r - batchStart], r, read, emit, v);
          continue;
        }
        v.Row = r;
        const bool failed = ExamineRow(v);
        next_ = r + 1;
        if (failed) emit(v);
      }
    }
  }

  // The same, with a second thread that reads and tests every other chunk
  // of `chunk` rows (rounded up to whole batches) ahead of this one; this
  // thread reads the other chunks and makes the duplicate tests of all
  // rows, in row order, so the outcomes are those of Examine. readShared(col, row, out) reads as read does and
  // may run beside it on the other thread. A row the other thread could not
  // settle (a failed test, a value that is no digit string) is read again
  // here; an error on the other thread makes this one examine the rest alone,
  // so that the error comes at its row.
  template <class Read, class ReadShared, class Emit>
  void ExamineWithHelper(int64_t to, int64_t chunk, Read&& read, ReadShared&& readShared, Emit&& emit) {
    ExamineWithHelper(to, chunk, read, readShared, emit, TNoPrefetch{});
  }
  // The same with a prefetch as Examine's, called from both threads.
  template <class Read, class ReadShared, class Emit, class Prefetch>
  void ExamineWithHelper(int64_t to, int64_t chunk, Read&& read, ReadShared&& readShared, Emit&& emit,
                         Prefetch&& prefetch);

 private:
  static constexpr int64_t kBatch = 32;
  // True when the row fails.
  bool ExamineRow(TRowOutcome& v);
  // The same with the stricter checks.
  bool ExamineRowStrictly(TRowOutcome& v);

  // Called before row r is read: the texts of the row a batch ahead (whose
  // records were asked for a batch ago) and the records of the row two
  // batches ahead, never at or past `to`. One row at a time, so that the
  // requests do not come in bursts that wait for each other.
  template <class Prefetch>
  static void PrefetchAhead(const TCheckColumns& columns, int64_t r, int64_t to, Prefetch& prefetch) {
    for (int step = 1; step >= 0; --step) {
      const int64_t ahead = r + (2 - step) * kBatch;
      if (ahead >= to) continue;
      prefetch(columns.UserNameCol, int32_t(ahead), step);
      prefetch(columns.IdCardCol, int32_t(ahead), step);
      prefetch(columns.MobileCol, int32_t(ahead), step);
    }
  }

  // A row as read ahead of its tests: Plain when it is a plain row (see
  // TPlainRow), whose texts are then not read.
  struct TPrepared : TPlainRow {
    bool Plain = false;
  };
  void PrefetchCodes(const TPrepared& p) const {
    if (p.IdLen) ids_.PrefetchCode(p.IdCode, p.IdLen);
    if (p.MobileLen) mobiles_.PrefetchCode(p.MobileCode, p.MobileLen);
  }
  // The duplicate tests of plain row r; a repeat has its texts read for the
  // listing (into v) and is emitted.
  template <class Read, class Emit>
  void ExaminePlain(const TPrepared& p, int64_t r, Read& read, Emit& emit, TRowOutcome& v) {
    const uint32_t row = uint32_t(r + 1);
    uint32_t idFirst = 0, mobileFirst = 0;
    const bool idRepeated = p.IdLen && ids_.CheckAndAddCode(p.IdCode, p.IdLen, row, &idFirst);
    const bool mobileRepeated = p.MobileLen && mobiles_.CheckAndAddCode(p.MobileCode, p.MobileLen, row, &mobileFirst);
    next_ = r + 1;
    if (!idRepeated && !mobileRepeated) return;
    ReadRow(columns_, r, read, v);
    v.Row = r;
    v.NameOk = true;
    v.IdOk = !idRepeated;
    v.MobileOk = !mobileRepeated;
    v.IdRepeated = idRepeated;
    v.MobileRepeated = mobileRepeated;
    v.IdFirstRow = idFirst;
    v.MobileFirstRow = mobileFirst;
    if (idRepeated) v.IdCard += kDuplicateSuffix;
    if (mobileRepeated) v.Mobile += kDuplicateSuffix;
    emit(v);
  }
  template <class Read>
  static void ReadRow(const TCheckColumns& columns, int64_t r, Read& read, TRowOutcome& v) {
    v.Name.clear();
    v.IdCard.clear();
    v.Mobile.clear();
    read(columns.UserNameCol, int32_t(r), v.Name);
    read(columns.IdCardCol, int32_t(r), v.IdCard);
    TrimInPlace(v.IdCard);
    UpperAsciiInPlace(v.IdCard);
    read(columns.MobileCol, int32_t(r), v.Mobile);
    TrimInPlace(v.Mobile);
  }
  // Runs on the helper thread: it touches nothing of the examiner, whose
  // fields this thread writes row after row (a shared cache line would
  // bounce between the cores on every cell).
  template <class Read, class Prefetch>
  static void Prepare(const TCheckColumns& columns, int64_t lo, int64_t hi, Read& read, const TPlainRead& plainRead,
                      TPrepared* out, TRowOutcome& v, bool usePrefetch, Prefetch& prefetch) {
    for (int64_t r = lo; r < hi; ++r) {
      if (usePrefetch) PrefetchAhead(columns, r, hi, prefetch);
      TPrepared& p = out[r - lo];
      p.Plain = plainRead && plainRead(int32_t(r), p);
      if (p.Plain) continue;
      ReadRow(columns, r, read, v);
      p.IdLen = uint8_t(std::min<size_t>(v.IdCard.size(), 255));
      p.MobileLen = uint8_t(std::min<size_t>(v.Mobile.size(), 255));
      p.Plain = !columns.Strict && IsMobileValid(v.Mobile) && IsIdCardValid(v.IdCard) && IsNameValid(v.Name) &&
                (v.IdCard.empty() || TSeenValues::CodeOf(v.IdCard, p.IdCode)) &&
                (v.Mobile.empty() || TSeenValues::CodeOf(v.Mobile, p.MobileCode));
    }
  }

  TCheckColumns columns_;
  int64_t next_;
  bool prefetch_;
  TSeenValues ids_, mobiles_;
  TPlainRead plainRead_;
  TPrepared plain_[kBatch];
  TRowOutcome batch_[kBatch];
};

template <class Read, class ReadShared, class Emit, class Prefetch>
void TRowExaminer::ExamineWithHelper(int64_t to, int64_t chunk, Read&& read, ReadShared&& readShared, Emit&& emit,
                                     Prefetch&& prefetch) {
  const int64_t from = next_;
  if (to <= from) return;
  // Chunks of whole batches: Examine reads a batch before it tests it, so an
  // error stops both ways at the same batch, with the same rows listed.
  chunk = std::max<int64_t>((chunk + kBatch - 1) / kBatch * kBatch, kBatch);
  const int64_t chunks = (to - from + chunk - 1) / chunk;
  // The helper takes the odd chunks, at most kAhead of them ahead of this
  // thread; their rows wait in a ring.
  constexpr int64_t kAhead = 4;
  std::vector<TPrepared> ring(size_t(kAhead * chunk));
  // Progress of both threads, under one lock: a wait per chunk at most.
  struct TProgress {
    std::mutex mu;
    std::condition_variable cv;
    int64_t prepared = 0;  // odd chunks the helper has finished
    int64_t consumed = 0;  // odd chunks this thread has finished
    int64_t failed = -1;   // the odd chunk whose reading failed
    bool stop = false;
  } progress;
  std::thread helper;
  try {
    helper = std::thread([&, columns = columns_, usePrefetch = prefetch_, plainRead = &plainRead_] {
      TRowOutcome v;
      for (int64_t j = 0; 2 * j + 1 < chunks; ++j) {
        {
          std::unique_lock<std::mutex> lock(progress.mu);
          progress.cv.wait(lock, [&] { return progress.stop || j - progress.consumed < kAhead; });
          if (progress.stop) return;
        }
        const int64_t lo = from + (2 * j + 1) * chunk;
        bool ok = true;
        try {
          Prepare(columns, lo, std::min(to, lo + chunk), readShared, *plainRead, &ring[size_t((j % kAhead) * chunk)],
                  v, usePrefetch, prefetch);
        } catch (...) {
          ok = false;
        }
        {
          std::lock_guard<std::mutex> lock(progress.mu);
          if (!ok) progress.failed = j;
          progress.prepared = j + 1;
        }
        progress.cv.notify_all();
        if (!ok) return;
      }
    });
  } catch (const std::system_error&) {
    return Examine(to, read, emit, prefetch);  // no thread to be had: alone
  }
  struct TJoin {
    std::thread& t;
    TProgress& p;
    ~TJoin() {
      {
        std::lock_guard<std::mutex> lock(p.mu);
        p.stop = true;
      }
      p.cv.notify_all();
      t.join();
    }
  } join{helper, progress};

  TRowOutcome v;
  for (int64_t k = 0; k < chunks; ++k) {
    const int64_t lo = from + k * chunk;
    const int64_t hi = std::min(to, lo + chunk);
    if (k % 2 == 0) {
      Examine(hi, read, emit, prefetch);
      continue;
    }
    const int64_t j = k / 2;
    {
      std::unique_lock<std::mutex> lock(progress.mu);
      progress.cv.wait(lock, [&] { return progress.prepared > j; });
      if (progress.failed == j) break;  // the rest is examined below, alone
    }
    const TPrepared* rows = &ring[size_t((j % kAhead) * chunk)];
    for (int64_t b = lo; b < hi; b += kBatch) {
      const int64_t e = std::min(hi, b + kBatch);
      for (int64_t r = b; r < e; ++r)
        if (rows[r - lo].Plain) PrefetchCodes(rows[r - lo]);
      for (int64_t r = b; r < e; ++r) {
        const TPrepared& p = rows[r - lo];
        v.Row = r;
        if (!p.Plain) {
          ReadRow(columns_, r, read, v);
          const bool failedRow = ExamineRow(v);
          next_ = r + 1;
          if (failedRow) emit(v);
          continue;
        }
        ExaminePlain(p, r, read, emit, v);
      }
    }
    {
      std::lock_guard<std::mutex> lock(progress.mu);
      progress.consumed = j + 1;
    }
    progress.cv.notify_all();
  }
  Examine(to, read, emit, prefetch);
}
