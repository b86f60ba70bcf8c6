// One verification run over the picked workbooks: the record rules and the
// duplicate tests over the data rows of the checked sheet of each file (its
// first visible worksheet), the listing of failing rows grouped by file, and
// the flags that tell which listed cells failed. The run knows nothing of
// any window: it reports through TRunListener, which the window and the
// command line implement.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/cross_file_values.h"
#include "app/result_columns.h"
#include "app/row_examiner.h"
#include "app/workbook_access.h"
#include "workbook/types.h"


struct TCheckOptions {
  int32_t UserNameCol = 0;
  int32_t IdCardCol = 0;
  int32_t MobileCol = 0;
  int32_t MaxRow = 0;
  bool HasTitle = true;  // row 0 is a title row
  // The stricter checks (strict_rules.h), off by default.
  bool StrictCheck = false;
  int32_t Today = 0;  // yyyymmdd for the birth-date check; 0: the system's date
  // With a title row: the columns named by its titles are used for the file
  // (column_titles.h); false keeps the configured columns only.
  bool ColumnsFromTitles = true;
  // An ID or mobile number that appeared in an earlier file of the run fails
  // too, naming that file and row (the same person sent by two units).
  bool DuplicatesAcrossFiles = false;
};

// One listed (failing) row.
struct TListedRow {
  int Group = 0;        // index of the file's group within this run
  int Row = 0;          // index of the row within its group
  WideString Caption;   // 1-based sheet row number
  WideString Name;      // as read, not trimmed
  WideString IdCard;    // trimmed, upper-cased, with the duplicate suffix if any
  WideString Mobile;    // trimmed, with the duplicate suffix if any
  bool Failed[rcCount] = {};    // per result-list column
  bool Repeated[rcCount] = {};  // the duplicate suffix was appended (rcIdCard, rcMobile)
  // A value that appeared in an earlier file of the run (DuplicatesAcrossFiles):
  // that file's 0-based position in the run's list plus one (0: none) and
  // the 1-based row there.
  int32_t OtherFile[rcCount] = {};
  int32_t OtherRow[rcCount] = {};
};

// Why a file has a group without rows: it could not be checked.
enum TFileProblem : int {
  fpNone = 0,     // checked; the group holds its failing rows
  fpUnreadable,   // reading it failed (missing, no permission, damaged, encrypted without password)
  fpRefused,      // its last row is beyond MaxRow
  fpTitles,       // its title row names columns that do not fit together
};

// A group of the result list: one file. A checked file gets its group with
// its first failing row; a file that could not be checked gets one at once,
// without rows.
struct TRunGroup {
  int Index = 0;        // within this run, in the order groups are added
  int File = 0;         // 0-based position of the file in the run's list
  std::string Path;     // full path as given (UTF-8)
  WideString Name;      // file name without folder
  WideString Sheet;     // the sheet checked when it is not the first tab; empty otherwise
  WideString Note;      // how the file was read, e.g. the columns its title row named; may be empty
  TFileProblem Problem = fpNone;
  WideString Explanation;  // for a problem: what the clerk is told, in Chinese
  WideString Detail;       // for a problem: the original text (engine error, message)
  int32_t StrictToday = 0; // the run's date for the stricter checks (0: off), as the reasons take it
  std::string Error;       // for fpUnreadable: the error naming the file, as the command line prints it
};

// The group's file name with the sheet checked when it is not the first tab:
// "人员名单.xlsx（工作表“名单”）", as listings name the group.
WideString GroupTitle(const TRunGroup& group);

// What the latest run got through, for a summary after it.
struct TRunStats {
  int FilesTotal = 0;       // files given to the run
  int FilesChecked = 0;     // files whose rows were all examined
  int FilesRefused = 0;     // files refused for their row count
  int FilesUnreadable = 0;  // files that could not be read
  int FilesBadTitles = 0;   // files whose title row did not fit the columns
  int FilesSkipped = 0;     // files not started because the run was cancelled
  bool Cancelled = false;
  bool StrictCheck = false;            // the run had the stricter checks on
  bool DuplicatesAcrossFiles = false;  // and the test across files
  // Files checked whose other visible worksheets hold values: the file
  // name, the sheet checked and the others, not examined.
  struct TSheetsLeft {
    WideString File;
    WideString Checked;
    std::vector<WideString> Others;
  };
  std::vector<TSheetsLeft> SheetsNotChecked;
  int64_t RowsExamined = 0;
  int64_t RowsListed = 0;
  // Files that could not be checked (refused, unreadable, bad titles).
  int FilesNotChecked() const { return FilesRefused + FilesUnreadable + FilesBadTitles; }
};

// Where a run is: file `File` (0-based) of `Files`, and the data rows of that
// file read so far (RowsRead) with the rows examined in the files before it.
struct TRunProgress {
  int File = 0;
  int Files = 0;
  std::string Path;
  int64_t RowsRead = 0;      // of the current file, as far as known
  int64_t RowsBefore = 0;    // examined in the files done before it
};

class TRunListener {
 public:
  virtual ~TRunListener() = default;
  // The list is emptied and gets its four columns with these captions.
  virtual void ResetList(const std::array<WideString, rcCount>& captions) = 0;
  // A group opens: a checked file's group with its first failing row (rows
  // follow), a file that could not be checked with its problem (no rows).
  virtual void AddGroup(const TRunGroup& group) = 0;
  virtual void AddRow(const TListedRow& row) = 0;
  // Once a file's rows are all listed: the 1-based row where the value of a
  // listed duplicate first appeared in the file (column rcIdCard or rcMobile).
  virtual void SetFirstOccurrence(int /*group*/, int /*row*/, int /*column*/, int32_t /*firstRow*/) {}
  // A file starts, and now and then while it is read (on the run's thread;
  // cheap listeners only).
  virtual void Progress(const TRunProgress& /*progress*/) {}
  // Every file is done (or the run was cancelled); anyRows tells whether the
  // list holds rows.
  virtual void RowsDone(bool anyRows) = 0;
  // A message: the row limit of a refused file, the title row of a file whose
  // columns do not fit, and last the final outcome (FinalMessageText).
  virtual void ShowMessage(const WideString& text) = 0;
};

// roErrorsFound also when a file could not be checked (Stats() tells which).
enum TRunOutcome { roAllCorrect, roErrorsFound };

// The run's final messages.
extern const char16_t kMsgErrorsFound[];
extern const char16_t kMsgAllCorrect[];
// Where the final message sends the reader for a file not checked: the
// list, whose group of the file tells why.
extern const char16_t kMsgReasonInList[];

// The final message of a run: kMsgAllCorrect only when rows were examined
// without a failing row, every file was checked and no file holds values on
// another visible worksheet; otherwise kMsgErrorsFound (or, without errors,
// a line saying that sheets were left), followed by a line counting the
// files that could not be checked, a line per file with sheets left naming
// them, and for a cancelled run a line saying so.
WideString FinalMessageText(const TRunStats& stats, bool anyRows);

// The message of a file refused for its row count: its path, the fixed
// texts, and which setting sets the limit.
WideString RowLimitMessage(const std::string& path, int32_t maxRow);

class TVerificationRun {
 public:
  explicit TVerificationRun(TWorkbookOpener opener) : opener_(std::move(opener)) {}
  // With an opener that hands the rows of the checked sheet to a feed while
  // it reads, rows are examined on a second thread during the read; what
  // the listener sees is the same.
  explicit TVerificationRun(TFeedingOpener opener) : feedingOpener_(std::move(opener)) {}

  // Checks the files in order. A file that cannot be read or checked (any
  // error of its read or check, memory running out included) or whose title
  // row does not fit gets a group with its problem, and the run goes on with
  // the next file.
  TRunOutcome Run(const std::vector<std::string>& files, const TCheckOptions& options,
                  TRunListener& listener);

  // Asks a running Run (from any thread) to stop once the current file is
  // done; the files after it are counted as skipped. Run clears it when it starts.
  void Cancel() { cancel_.store(true, std::memory_order_relaxed); }
  bool CancelRequested() const { return cancel_.load(std::memory_order_relaxed); }
  // Rows of the current file read so far (any thread; known during the read
  // of an .xlsx package, otherwise once the file is read).
  int64_t RowsRead() const { return rowsRead_.load(std::memory_order_relaxed); }

  // Whether the cell of a listed row (group, row within the group) in the
  // given result-list column failed in the latest run.
  bool IsFlagged(int group, int row, int column) const;
  // For a listed cell whose value repeats an earlier row of its file: that
  // row's 1-based number; 0 otherwise.
  int32_t FirstOccurrence(int group, int row, int column) const;
  // The full path of a group's file.
  const std::string& GroupPath(int group) const;
  const TRunStats& Stats() const { return stats_; }
  // The date the stricter checks of the latest run used (yyyymmdd), or 0
  // when that run had them off: what the reasons of its cells need.
  int32_t StrictToday() const { return strictToday_; }

  // A file of at least this many data rows with listed duplicates is read
  // again by two threads to find the first occurrences (tests lower it).
  static inline int64_t SplitFirstOccurrenceRows = 65536;
  // Rows left to examine after the read from which a second thread reads and
  // tests every other chunk of ExamineChunkRows rows (tests lower both).
  // Smaller chunks start the second thread's share sooner and leave less
  // for one thread alone at the end.
  static inline int64_t TwoThreadExamineRows = 16384;
  static inline int64_t ExamineChunkRows = 2048;

 private:
  // The repeated values of one file (case folded), each with the 1-based row
  // of its first occurrence once found; and the listed cells holding them.
  using TFirstRows = std::unordered_map<WideString, int32_t>;
  struct TDuplicate {
    int row;     // within its group
    int column;  // rcIdCard or rcMobile
    const TFirstRows::value_type* value;  // null when the examiner knew the first row
    int32_t first;                        // that row (1-based)
  };
  // A listed row's value that an earlier file of the run holds.
  struct TCrossHit {
    int64_t row;  // 0-based sheet row
    int column;   // rcIdCard or rcMobile
    TCrossFileValues::TPlace place;
  };
  std::vector<TCrossHit> FindCrossFileRepeats(const TWorkbookAccess& book, const TCheckColumns& columns,
                                              int64_t first, int64_t end, int file, const TCheckOptions& options);
  void CheckFile(const std::string& path, int file, const TCheckOptions& options, TRunListener& listener);
  void AddProblemGroup(const std::string& path, int file, TFileProblem problem, const WideString& explanation,
                       const WideString& detail, TRunListener& listener, const std::string& error = {});
  void AddUnreadableGroup(const std::string& path, int file, const EWorkbookFileError& e, TRunListener& listener);
  void FindFirstOccurrences(const TWorkbookAccess& book, const TCheckColumns& columns, int64_t first, int group,
                            TFirstRows& idRows, TFirstRows& mobileRows, const std::vector<TDuplicate>& duplicates);
  static uint64_t FlagKey(int group, int row, int column);

  TWorkbookOpener opener_;
  TFeedingOpener feedingOpener_;
  std::unordered_set<uint64_t> flags_;
  std::unordered_map<uint64_t, int32_t> firstRows_;
  std::vector<std::string> groupPaths_;
  TRunStats stats_;
  int32_t strictToday_ = 0;
  TCrossFileValues crossFiles_;  // the values of the files before, for DuplicatesAcrossFiles
  std::vector<size_t> sameFileAs_;  // per file of the run: the first file that is the same file
  static std::vector<size_t> SameFiles(const std::vector<std::string>& files);
  std::atomic<bool> cancel_{false};
  std::atomic<int64_t> rowsRead_{0};
  int groups_ = 0;
  bool anyRows_ = false;
};

// The file name without its folder.
std::string FileNameOnly(const std::string& path);
