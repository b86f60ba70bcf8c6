// One verification run over the picked workbooks: the record rules and the
// duplicate tests over the data rows of the checked sheet of each file (its
// first visible worksheet), the listing of failing rows grouped by file, and
// the flags that tell which listed cells failed. The run knows nothing of
// any window: it reports through TRunListener, which the window and the
// command line implement.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/workbook_access.h"
#include "workbook/types.h"

// Columns of the result list.
enum TResultColumn : int { rcRow = 0, rcName = 1, rcIdCard = 2, rcMobile = 3, rcCount = 4 };

struct TCheckOptions {
  int32_t UserNameCol = 0;
  int32_t IdCardCol = 0;
  int32_t MobileCol = 0;
  int32_t MaxRow = 0;
  bool HasTitle = true;  // row 0 is a title row
  // The stricter checks (strict_rules.h), off by default.
  bool StrictCheck = false;
  int32_t Today = 0;  // yyyymmdd for the birth-date check; 0: the system's date
};

// One listed (failing) row.
struct TListedRow {
  int Group = 0;        // index of the file's group within this run
  int Row = 0;          // index of the row within its group
  WideString Caption;   // 1-based sheet row number
  WideString Name;      // as read, not trimmed
  WideString IdCard;    // trimmed, upper-cased, with the duplicate suffix if any
  WideString Mobile;    // trimmed, with the duplicate suffix if any
  bool Failed[rcCount] = {};  // per result-list column
};

enum TRunOutcome { roAllCorrect, roErrorsFound };

// What the latest run got through, for a summary after it; a run ended by an
// error counts what was done before it.
struct TRunStats {
  int FilesChecked = 0;   // files whose rows were all examined
  int FilesRefused = 0;   // files refused for their row count
  int64_t RowsExamined = 0;
  int64_t RowsListed = 0;
};

class TRunListener {
 public:
  virtual ~TRunListener() = default;
  // The list is emptied and gets its four columns with these captions.
  virtual void ResetList(const std::array<WideString, rcCount>& captions) = 0;
  // A file's first failing row opens its group; header = file name without folder.
  virtual void AddGroup(int group, const WideString& header) = 0;
  virtual void AddRow(const TListedRow& row) = 0;
  // Every file is done; anyRows tells whether the list holds rows.
  virtual void RowsDone(bool anyRows) = 0;
  // A modal message (row limit, final outcome).
  virtual void ShowMessage(const WideString& text) = 0;
};

// The run's final messages.
extern const char16_t kMsgErrorsFound[];
extern const char16_t kMsgAllCorrect[];

class TVerificationRun {
 public:
  explicit TVerificationRun(TWorkbookOpener opener) : opener_(std::move(opener)) {}
  // With an opener that hands the rows of the checked sheet to a feed while
  // it reads, rows are examined on a second thread during the read; what
  // the listener sees is the same.
  explicit TVerificationRun(TFeedingOpener opener) : feedingOpener_(std::move(opener)) {}

  // Checks the files in order. Errors of reading a workbook propagate as
  // EXLSError: the remaining files are skipped and no final message is shown;
  // rows listed so far stay listed and flagged.
  TRunOutcome Run(const std::vector<std::string>& files, const TCheckOptions& options,
                  TRunListener& listener);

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
  void CheckFile(const std::string& path, const TCheckOptions& options, TRunListener& listener);
  void FindFirstOccurrences(const TWorkbookAccess& book, const TCheckOptions& options, int64_t first, int group,
                            TFirstRows& idRows, TFirstRows& mobileRows, const std::vector<TDuplicate>& duplicates);
  static uint64_t FlagKey(int group, int row, int column);

  TWorkbookOpener opener_;
  TFeedingOpener feedingOpener_;
  std::unordered_set<uint64_t> flags_;
  std::unordered_map<uint64_t, int32_t> firstRows_;
  std::vector<std::string> groupPaths_;
  TRunStats stats_;
  int32_t strictToday_ = 0;
  int groups_ = 0;
  bool anyRows_ = false;
  bool anySkipped_ = false;  // a file was refused for its row count
};

// The file name without its folder.
std::string FileNameOnly(const std::string& path);
