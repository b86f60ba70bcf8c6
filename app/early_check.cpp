#include "app/early_check.h"

#include <algorithm>

#include "app/plain_row.h"
#include "workbook/sheet.h"

namespace {

// Rows examined per hold of the grow lock, and how many newly final rows
// wake the thread: a wake-up per row would cost more than the row.
constexpr uint32_t kStep = 1024;
constexpr uint64_t kStopBit = uint64_t(1) << 32;

}  // namespace

TEarlyCheck::TEarlyCheck(const TCheckColumns& columns, int64_t first, bool findTitles,
                         std::atomic<int64_t>* rowsRead)
    : columns_(columns), first_(first), findTitles_(findTitles), rowsRead_(rowsRead) {}

TEarlyCheck::~TEarlyCheck() { Stop(); }

void TEarlyCheck::Begin(const TSheet& sheet, uint32_t last_row_hint) {
  sheet_ = &sheet;
  hint_ = last_row_hint;
}

void TEarlyCheck::Sealed(uint32_t below) {
  if (!sheet_ || broken_) return;
  if (!thread_.joinable() && !examiner_) {
    // A small sheet is examined after the read: starting a thread would
    // cost more than the rows it could take.
    if (below < kStep) return;
    if (findTitles_ && !titles_) {
      // The first rows are final: the title row among them decides the
      // columns and the first data row before any row is examined.
      const TSheet& sheet = *sheet_;
      // The sheet's last column is not known yet: every title column is
      // looked at (cells past the last column read empty, as after the read).
      titles_ = FindTitleRow(columns_, [&sheet](int32_t col, int32_t row, WideString& out) {
        sheet.AppendAsStringShared(col, row, out);
      });
      // A file whose titles do not fit is not examined at all.
      if (titles_->Verdict == tvConflict) {
        broken_ = true;
        return;
      }
      columns_ = titles_->Columns;
      first_ = int64_t(titles_->TitleRow) + 1;
    }
    // The stated last row is known by the time the first rows are final.
    const uint32_t last = std::max(hint_, sheet_->LastRow());
    const size_t expected = int64_t(last) >= first_ ? size_t(int64_t(last) - first_ + 1) : 0;
    examiner_ = std::make_unique<TRowExaminer>(columns_, first_, expected);
    // Rows are read as Work's read does, under the same lock.
    examiner_->SetPlainRead([sheet = sheet_, columns = columns_](int32_t row, TPlainRow& out) {
      return ReadPlainRow(*sheet, columns, row, out);
    });
    state_.store(below, std::memory_order_release);
    notified_ = below;
    if (rowsRead_) rowsRead_->store(below, std::memory_order_relaxed);
    thread_ = std::thread([this] { Work(); });
    return;
  }
  // Published in steps only: the thread, once it has caught up, would
  // otherwise take every row as it comes (a wait, a wake-up and a lock per
  // row, and the shared line bouncing between the cores). Rows left
  // unpublished at the end are examined by the run after the read.
  if (below - notified_ >= kStep) {
    notified_ = below;
    // The progress shown meanwhile moves in the same steps.
    if (rowsRead_) rowsRead_->store(below, std::memory_order_relaxed);
    {
      std::lock_guard<std::mutex> lock(wake_mutex_);
      state_.store(below, std::memory_order_release);
    }
    wake_.notify_one();
  }
}

void TEarlyCheck::Work() {
  const TSheet& sheet = *sheet_;
  auto read = [&sheet](int32_t col, int32_t row, WideString& out) { sheet.AppendAsStringShared(col, row, out); };
  auto emit = [this](TRowOutcome& v) { outcomes_.push_back(v); };
  auto prefetch = [&sheet](int32_t col, int32_t row, int step) { sheet.PrefetchCellShared(col, row, step); };
  for (;;) {
    const uint64_t s = state_.load(std::memory_order_acquire);
    if (s & kStopBit) return;
    const int64_t sealed = int64_t(uint32_t(s));
    const int64_t next = examiner_->Next();
    if (next >= sealed) {
      std::unique_lock<std::mutex> lock(wake_mutex_);
      wake_.wait(lock, [&] { return state_.load(std::memory_order_acquire) != s; });
      continue;
    }
    try {
      std::lock_guard<TGrowLock> lock(GrowLock);
      examiner_->Examine(std::min<int64_t>(sealed, next + kStep), read, emit, prefetch);
    } catch (...) {
      // The run raises it when it reaches this row.
      error_ = std::current_exception();
      return;
    }
    GrowLock.LetWaitersIn();
  }
}

void TEarlyCheck::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(wake_mutex_);
    state_.fetch_or(kStopBit, std::memory_order_release);
  }
  wake_.notify_one();
  thread_.join();
}

void TEarlyCheck::Broken() {
  Stop();
  broken_ = true;
  // Row 0 may change too: the run reads the titles again after the read.
  titles_.reset();
}

void TEarlyCheck::End() { Stop(); }
