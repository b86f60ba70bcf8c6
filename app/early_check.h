// The rows of the checked sheet examined on a second thread while the reader
// is still filling the sheet. Nothing is listed from here: the outcomes wait until the
// read has succeeded and the file passed the row limit, and then go to the
// list in row order before the run examines the remaining rows, so a caller
// sees exactly what reading first and checking after would show.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/column_titles.h"
#include "app/row_examiner.h"
#include "workbook/row_feed.h"

class TEarlyCheck : public TRowFeed {
 public:
  // findTitles: the title row and its columns are found among the first
  // rows (FindTitleRow) once they are final, and the data start after it; rowsRead (may be null) is
  // kept at the number of final rows (in steps), for a progress display on
  // another thread.
  TEarlyCheck(const TCheckColumns& columns, int64_t first, bool findTitles = false,
              std::atomic<int64_t>* rowsRead = nullptr);
  ~TEarlyCheck() override;
  TEarlyCheck(const TEarlyCheck&) = delete;
  TEarlyCheck& operator=(const TEarlyCheck&) = delete;

  void Begin(const TSheet& sheet, uint32_t last_row_hint) override;
  void Sealed(uint32_t below) override;
  void Broken() override;
  void End() override;

  // After End: the examiner with the rows it has done, or null when nothing
  // examined early may be used.
  std::unique_ptr<TRowExaminer> TakeExaminer() { return broken_ ? nullptr : std::move(examiner_); }
  // The failing rows found, in row order.
  std::vector<TRowOutcome>& Outcomes() { return outcomes_; }
  // After End: the title row's verdict when it was decided here (nothing
  // when the sheet was examined after the read or the early rows are void).
  const std::optional<TTitleColumns>& Titles() const { return titles_; }
  // The error raised at the examiner's next row, if any.
  std::exception_ptr Error() const { return error_; }

 private:
  void Work();
  void Stop();

  TCheckColumns columns_;
  int64_t first_;
  const bool findTitles_;
  std::atomic<int64_t>* rowsRead_;
  std::optional<TTitleColumns> titles_;
  const TSheet* sheet_ = nullptr;
  uint32_t hint_ = 0;
  std::unique_ptr<TRowExaminer> examiner_;
  std::vector<TRowOutcome> outcomes_;
  std::exception_ptr error_;
  std::thread thread_;
  // Rows below the low 32 bits are final; bit 32 asks the thread to stop.
  // Changed under wake_mutex_ once the thread runs, which waits on wake_
  // for a change (a mutex and condition, not the atomic's own wait: that
  // one lost wake-ups in one C++ runtime, and the reader then waited for
  // the thread forever).
  std::atomic<uint64_t> state_{0};
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  uint32_t notified_ = 0;  // reader side: the mark last woken for
  bool broken_ = false;
};
