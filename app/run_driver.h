// Runs a verification run on a worker thread for a window, without any
// window toolkit: the worker publishes the run's events in batches, the
// window's thread applies them to its TResultList in Pump, and a "wake"
// callback tells the window that Pump has work (Qt: a queued invoke;
// Win32: PostMessage). The list receives exactly the events of the run, in
// their order, so what it shows is what reading first and checking after gives.
//
// Window side, all on the window's thread:
//   driver.Start(files, options);         // resets the list, starts the worker
//   on wake:  TPumpResult r = driver.Pump();
//             r.ListChanged     -> list.TakeViewChange(), redraw
//             r.PasswordAsked   -> ask PasswordPath()/PasswordWrong(), then AnswerPassword(...)
//             r.Finished        -> list.FinalMessage(), list.SummaryText(), list.Notices()
//   a timer while Running():   Progress() / ProgressText() (rows read move during a long read)
//   the cancel button:         Cancel()   (stops after the current file)
// The destructor cancels, answers a pending prompt with no password and
// joins the worker; the list must outlive the driver.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/result_list.h"
#include "app/verification_run.h"
#include "app/workbook_access.h"

class TRunDriver {
 public:
  // Called on the worker thread; must not block. Called once per batch at
  // most until the next Pump.
  using TWake = std::function<void()>;

  TRunDriver(TResultList& list, TWake wake);
  ~TRunDriver();
  TRunDriver(const TRunDriver&) = delete;
  TRunDriver& operator=(const TRunDriver&) = delete;

  // How files are opened. By default through TRunPasswords with the given
  // password (empty) and the hand-off prompt (PasswordPrompt). Tests hand in
  // in-memory workbooks. Not while Running().
  void SetOpener(TFeedingOpener opener) { opener_ = std::move(opener); }
  void SetOpener(TWorkbookOpener opener);
  // The prompt that hands a password question to the window's thread (for a
  // TRunPasswords of an opener set here).
  TPasswordPrompt PasswordPrompt();

  // Starts a run over the files (none may be running): the list is reset at
  // once with the run's captions and files.
  void Start(const std::vector<std::string>& files, const TCheckOptions& options);
  bool Running() const { return running_; }
  // Stops the run after the current file (a pending password question is
  // answered with no password: the file ends as one without password).
  void Cancel();
  // Blocks until the worker is done and applies everything (tests; a window
  // closing). Pump is then not needed.
  void Wait();

  struct TPumpResult {
    bool ListChanged = false;
    bool ProgressChanged = false;
    bool PasswordAsked = false;  // a question waits for AnswerPassword (reported once)
    bool Finished = false;       // the run is over (reported once); the list is finished
  };
  TPumpResult Pump();

  // Where the run is (window thread; rows read are live).
  TRunProgress Progress() const;
  // "正在校验第 i 个文件（共 N 个）：name，已读取 R 行".
  WideString ProgressText() const;

  // The pending password question.
  bool PasswordPending() const;
  std::string PasswordPath() const;
  bool PasswordWrong() const;
  // nothing: the file is given up (as one without password).
  void AnswerPassword(std::optional<WideString> password);

 private:
  struct TEvent;
  class TQueue;
  void Work(std::vector<std::string> files, TCheckOptions options);
  std::optional<WideString> Ask(const std::string& path, bool wrong);
  void Apply(std::vector<TEvent>& events, TPumpResult& result);
  void Join();

  TResultList& list_;
  TWake wake_;
  TFeedingOpener opener_;
  TRunPasswords passwords_;
  std::unique_ptr<TVerificationRun> run_;
  std::thread worker_;
  bool running_ = false;
  TQueue* queue_ = nullptr;           // the worker's, while it runs
  std::vector<WideString> messages_;  // window side: the run's messages so far

  mutable std::mutex mutex_;
  std::condition_variable answered_;
  std::vector<TEvent>* pending_ = nullptr;  // events published, not yet pumped
  bool woken_ = false;
  bool done_ = false;           // the worker has published its last event
  bool finishReported_ = true;
  TRunProgress progress_;
  bool progressChanged_ = false;
  // The password question.
  bool asking_ = false, askReported_ = false, answerReady_ = false, wrong_ = false;
  std::string askPath_;
  std::optional<WideString> answer_;
};
