/*
 * Runs a verification on a worker thread and replays its events on the window's thread, the only
 * one that touches the result list. The worker's queue gathers events without a lock and moves
 * them into pending_ under mutex_; Pump takes the whole vector in one step and applies it after
 * releasing the lock. woken_ is set by whichever side of the worker publishes first and cleared by
 * Pump, so one wake-up can cover several batches. A password question blocks the worker in Ask
 * until AnswerPassword or Cancel supplies an answer. done_ is published together with the Finish
 * event, after which Pump joins the worker.
 */
#include "app/run_driver.h"

#include <chrono>
#include <exception>

#include "app/message_text.h"
#include "workbook/unicode.h"

namespace {

// A batch goes to the window after this many rows, or after this long.
constexpr size_t kBatchRows = 4096;
constexpr auto kBatchTime = std::chrono::milliseconds(40);

}  // namespace

// One struct carries every kind of event; only the fields that belong to Kind are filled, so Kind
// has to be checked before any of them is read.
struct TRunDriver::TEvent {
  enum TKind { Reset, Group, Row, First, Message, Finish } Kind;
  explicit TEvent(TKind kind) : Kind(kind) {}
  std::array<WideString, rcCount> Captions;  // Reset
  TRunGroup GroupInfo;                       // Group
  TListedRow Listed;                         // Row
  int FirstGroup = 0, FirstRowIndex = 0, FirstColumn = 0;
  int32_t FirstRow = 0;                      // First
  WideString Text;                           // Message
  TRunStats Stats;                           // Finish
};

// The worker's listener: events gather in a batch that goes to the window
// in one piece.
class TRunDriver::TQueue : public TRunListener {
 public:
  TQueue(TRunDriver& driver, std::vector<std::string> files) : driver_(driver), files_(std::move(files)) {}

  void ResetList(const std::array<WideString, rcCount>& captions) override {
    TEvent e{TEvent::Reset};
    e.Captions = captions;
    batch_.push_back(std::move(e));
    Flush();
  }
  void AddGroup(const TRunGroup& group) override {
    TEvent e{TEvent::Group};
    e.GroupInfo = group;
    batch_.push_back(std::move(e));
    // A file that could not be checked shows at once.
    if (group.Problem != fpNone) Flush();
  }
  void AddRow(const TListedRow& row) override {
    TEvent e{TEvent::Row};
    e.Listed = row;
    batch_.push_back(std::move(e));
    // The clock is read only at every 256th row, to keep the cost per row low. If row 256 comes 50
    // ms after the last flush, the batch goes out there; if rows come fast, it goes out at row
    // 4096.
    if (++rows_ >= kBatchRows || ((rows_ & 255) == 0 && std::chrono::steady_clock::now() - last_ >= kBatchTime))
      Flush();
  }
  void SetFirstOccurrence(int group, int row, int column, int32_t firstRow) override {
    TEvent e{TEvent::First};
    e.FirstGroup = group;
    e.FirstRowIndex = row;
    e.FirstColumn = column;
    e.FirstRow = firstRow;
    batch_.push_back(std::move(e));
    // A file's first occurrences come all at once after its rows: in
    // batches, so that the window takes them a part at a time.
    if (++rows_ >= kBatchRows) Flush();
  }
  void Progress(const TRunProgress& progress) override {
    {
      std::lock_guard<std::mutex> lock(driver_.mutex_);
      driver_.progress_ = progress;
      driver_.progressChanged_ = true;
    }
    // Forced, because progress is no event and the batch may be empty. It has to stay outside the
    // block above: Flush locks the same mutex, which is not recursive.
    Flush(true);
  }
  void RowsDone(bool) override {}
  void ShowMessage(const WideString& text) override {
    TEvent e{TEvent::Message};
    e.Text = text;
    batch_.push_back(std::move(e));
  }
  void Finish(const TRunStats& stats) {
    TEvent e{TEvent::Finish};
    e.Stats = stats;
    batch_.push_back(std::move(e));
    Flush(true, true);
  }
  // Hands the batch to the window; force: wake it also without events.
  void Flush(bool force = false, bool last = false) {
    rows_ = 0;
    last_ = std::chrono::steady_clock::now();
    if (batch_.empty() && !force) return;
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(driver_.mutex_);
      // The lock is held only to hand the batch over, not to copy it.
      if (!driver_.pending_) {
        driver_.pending_ = new std::vector<TEvent>(std::move(batch_));
      } else {
        // The window has not pumped the previous batch yet, so this one is appended behind it and
        // the order of the events is kept.
        for (TEvent& e : batch_) driver_.pending_->push_back(std::move(e));
      }
      // Set under the same lock that publishes the Finish event, so a Pump that sees done_ also
      // holds the last events.
      if (last) driver_.done_ = true;
      if (!driver_.woken_) wake = driver_.woken_ = true;
    }
    batch_.clear();
    // Called after the lock is released, so that a Pump started by the callback does not have to
    // wait for this thread.
    if (wake && driver_.wake_) driver_.wake_();
  }
  const std::vector<std::string>& Files() const { return files_; }

 private:
  TRunDriver& driver_;
  std::vector<std::string> files_;
  // No lock guards the batch: listener calls and the flush in Ask must come from the one worker
  // thread.
  std::vector<TEvent> batch_;
  // Counts rows and first occurrences since the last flush; groups and messages do not count.
  size_t rows_ = 0;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

TRunDriver::TRunDriver(TResultList& list, TWake wake)
    : list_(list),
      wake_(std::move(wake)),
      passwords_({}, [this](const std::string& path, bool wrong) { return Ask(path, wrong); }) {}

TRunDriver::~TRunDriver() {
  if (worker_.joinable()) {
    // A worker waiting in Ask would never end without this, and the join would hang. The worker
    // may still call wake_ until it is joined, so the callback must stay usable until then.
    Cancel();
    worker_.join();
  }
  delete pending_;
}

void TRunDriver::SetOpener(TWorkbookOpener opener) {
  // The feed is dropped here, so an opener set this way never receives it.
  opener_ = [opener = std::move(opener)](const std::string& path, TRowFeed*) { return opener(path); };
}

TPasswordPrompt TRunDriver::PasswordPrompt() {
  return [this](const std::string& path, bool wrong) { return Ask(path, wrong); };
}

void TRunDriver::Start(const std::vector<std::string>& files, const TCheckOptions& options) {
  Join();
  passwords_.NewRun();
  // A copy of opener_ goes into the run, so an opener that was set serves later runs too.
  TFeedingOpener opener = opener_ ? opener_ : TFeedingOpener([this](const std::string& path, TRowFeed* feed) {
    return passwords_.Open(path, feed);
  });
  run_ = std::make_unique<TVerificationRun>(std::move(opener));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    delete pending_;
    pending_ = nullptr;
    woken_ = false;
    done_ = false;
    finishReported_ = false;
    progress_ = {};
    progress_.Files = int(files.size());
    progressChanged_ = true;
    asking_ = askReported_ = answerReady_ = false;
  }
  // The list starts over now: the old rows are gone before the first batch.
  std::array<WideString, rcCount> captions{u"行号", u"", u"", u""};
  if (options.HasTitle) captions = {u"行号", u"姓名", u"身份证号码", u"手机号码"};
  list_.Reset(files, captions);
  running_ = true;
  // Files and options are captured by value, since the caller's objects may be gone while the
  // worker still runs.
  worker_ = std::thread([this, files, options] { Work(files, options); });
}

void TRunDriver::Work(std::vector<std::string> files, TCheckOptions options) {
  TQueue queue(*this, files);
  queue_ = &queue;
  try {
    run_->Run(files, options, queue);
  } catch (const std::exception& e) {
    // Not a file's problem (those are groups): the run ends here.
    queue.ShowMessage(u"校验中断：" + Utf8ToWide(e.what()));
    // Apply leaves out the last message as the final one, so this has to follow the text of the
    // interruption, which then shows as a notice.
    queue.ShowMessage(FinalMessageText(run_->Stats(), run_->Stats().RowsListed > 0));
  }
  queue_ = nullptr;
  queue.Finish(run_->Stats());
}

std::optional<WideString> TRunDriver::Ask(const std::string& path, bool wrong) {
  // What was found so far is on screen while the window asks.
  if (queue_) queue_->Flush();
  bool wake = false;
  std::unique_lock<std::mutex> lock(mutex_);
  // Checked under the lock because Cancel marks the run first and answers second. Either the mark
  // is seen here, or asking_ is already true when AnswerPassword gets the lock; in both cases the
  // worker does not stay blocked.
  if (run_ && run_->CancelRequested()) return std::nullopt;
  asking_ = true;
  askReported_ = false;
  answerReady_ = false;
  askPath_ = path;
  wrong_ = wrong;
  answer_.reset();
  // If a wake-up is already outstanding, the Pump it leads to will find asking_ set, so no second
  // one is needed.
  if (!woken_) wake = woken_ = true;
  lock.unlock();
  if (wake && wake_) wake_();
  lock.lock();
  // The answer may arrive before this wait begins, while the lock is open for wake_; the predicate
  // finds answerReady_ set and returns at once.
  answered_.wait(lock, [this] { return answerReady_; });
  asking_ = false;
  return std::move(answer_);
}

void TRunDriver::AnswerPassword(std::optional<WideString> password) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Without an open question the answer is discarded, so it cannot be taken for the reply to a
    // later one.
    if (!asking_) return;
    answer_ = std::move(password);
    answerReady_ = true;
  }
  answered_.notify_all();
}

void TRunDriver::Cancel() {
  if (run_) run_->Cancel();
  AnswerPassword(std::nullopt);
}

bool TRunDriver::PasswordPending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Turns false as soon as an answer is stored, even if the worker has not woken to take it.
  return asking_ && !answerReady_;
}

std::string TRunDriver::PasswordPath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return askPath_;
}

bool TRunDriver::PasswordWrong() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return wrong_;
}

void TRunDriver::Apply(std::vector<TEvent>& events, TPumpResult& result) {
  std::vector<WideString> messages;
  for (TEvent& e : events) {
    switch (e.Kind) {
      case TEvent::Reset:
        // The list was reset with the run's files at Start; the captions are the run's.
        break;
      case TEvent::Group: list_.AddGroup(e.GroupInfo); break;
      case TEvent::Row: list_.AddRow(e.Listed); break;
      case TEvent::First: list_.SetFirstOccurrence(e.FirstGroup, e.FirstRowIndex, e.FirstColumn, e.FirstRow); break;
      // Kept across calls, since a run's messages may arrive in several pumps before Finish.
      case TEvent::Message: messages_.push_back(std::move(e.Text)); break;
      case TEvent::Finish:
        // The last message is the final one, which the list makes itself.
        for (size_t i = 0; i + 1 < messages_.size(); ++i) list_.AddNotice(messages_[i]);
        messages_.clear();
        list_.Finish(e.Stats, e.Stats.RowsListed > 0);
        result.Finished = true;
        break;
    }
    result.ListChanged = true;
  }
}

TRunDriver::TPumpResult TRunDriver::Pump() {
  TPumpResult result;
  std::unique_ptr<std::vector<TEvent>> events;
  bool done = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events.reset(pending_);
    pending_ = nullptr;
    // Cleared in the same locked step that takes the events, so whatever is published afterwards
    // triggers a new wake-up.
    woken_ = false;
    result.ProgressChanged = progressChanged_;
    progressChanged_ = false;
    if (asking_ && !answerReady_ && !askReported_) {
      askReported_ = true;
      result.PasswordAsked = true;
    }
    done = done_;
  }
  if (events) Apply(*events, result);
  // finishReported_ starts out true and is reset by Start, so the join happens once per run. It
  // comes after the lock is released, because the worker may still be in wake_.
  if (done && !finishReported_) {
    finishReported_ = true;
    Join();
  }
  return result;
}

void TRunDriver::Join() {
  if (worker_.joinable()) worker_.join();
  running_ = false;
}

void TRunDriver::Wait() {
  // The worker has ended, so this single call picks up all events that are left.
  Join();
  Pump();
}

TRunProgress TRunDriver::Progress() const {
  TRunProgress p;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    p = progress_;
  }
  // The snapshot changes only when the worker reports progress; the row count is read from the run
  // itself, so it moves in between.
  if (running_ && run_) p.RowsRead = run_->RowsRead();
  return p;
}

WideString TRunDriver::ProgressText() const {
  const TRunProgress p = Progress();
  if (p.Files == 0) return {};
  const std::string name = FileNameOnly(p.Path);
  // File counts from zero: File 2 of Files 5 reads as 第 3 个文件（共 5 个）.
  WideString text = u"正在校验第 " + DecimalText(p.File + 1) + u" 个文件（共 " + DecimalText(p.Files) + u" 个）";
  if (!name.empty()) text += u"：" + Utf8ToWide(name);
  if (p.RowsRead > 0) text += u"，已读取 " + DecimalText(p.RowsRead) + u" 行";
  return text;
}
