// The result list of a run as a window shows it, without any window toolkit:
// the groups (one per file) and their failing rows as the run reports them,
// and a view of visible entries — group headings and rows — after a filter
// and a sort, which a window draws as a virtual list (entry count, entry i,
// cell texts, failed flags, tooltips). It also makes the texts around the
// list: group headings, the summary line, the final message, clipboard
// texts (plain and HTML) and the rows of an export.
//
// One thread only (the window's). A run on another thread reaches it through
// TRunDriver (run_driver.h); a run on the same thread through
// TResultListListener below.
//
// Entries: the view lists, group after group in run order, the group's
// heading and then its visible rows (sorted within the group when a sort is
// set). A group that could not be checked has a heading and no rows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/result_export.h"
#include "app/verification_run.h"
#include "workbook/types.h"

// The columns a window shows: the four of the run and the reasons.
inline constexpr int kViewColumns = rcCount + 1;  // 行号, 姓名, 身份证号码, 手机号码, 原因

// Reason kinds of the filter (bits): a row shows when it has a failing cell
// of any chosen kind; no bit set shows every row.
enum TReasonKind : unsigned {
  rkName = 1,      // 姓名
  rkIdCard = 2,    // 身份证号码
  rkMobile = 4,    // 手机号码
  rkRepeated = 8,  // 重复 (an ID or mobile number that repeats an earlier row)
};

// One listed row as the list keeps it.
struct TResultRow {
  WideString Texts[rcCount];      // as listed: row number, name, ID, mobile
  bool Failed[rcCount] = {};
  bool Repeated[rcCount] = {};    // duplicate suffix appended (ID, mobile)
  int32_t FirstRow[rcCount] = {}; // 1-based row of a duplicate's first occurrence, 0 unknown/none
  int32_t OtherFile[rcCount] = {}; // a value an earlier file holds: that file's index in the run + 1, 0 none
  int32_t OtherRow[rcCount] = {};  // and its 1-based row there
  int64_t SheetRow = 0;           // 1-based sheet row (the row number as a number)
};

// One entry of the view.
struct TResultEntry {
  bool Heading = false;
  int Group = 0;
  int Row = -1;  // row within the group; -1 for a heading
};

// What changed in the view since the last TakeViewChange: entries before
// From are unchanged (same entry, same texts, headings included); the view
// had OldCount entries and now has EntryCount(). Any is false when nothing
// changed. A window can remove OldCount - From entries at From and insert
// EntryCount() - From (or reset when From is 0).
struct TViewChange {
  bool Any = false;
  size_t From = 0;
  size_t OldCount = 0;
};

// The summary line of a run's figures: "共校验 N 个文件，检查 R 行，列出 L 行",
// then the files not checked and a cancel, ending with "。".
WideString RunSummaryText(const TRunStats& stats);

class TResultList {
 public:
  TResultList();

  // ---- Filling (from the run's events) ----
  // A new run: empties the list, sets the captions and the run's files (in
  // order; where two file names are equal, headings name the folder too).
  void Reset(const std::vector<std::string>& files, const std::array<WideString, rcCount>& captions);
  // No results at all (no columns), e.g. after the file list changed: an
  // export then has nothing of files no longer chosen.
  void Clear();
  void AddGroup(const TRunGroup& group);
  void AddRow(const TListedRow& row);
  void SetFirstOccurrence(int group, int row, int column, int32_t firstRow);
  // A message of the run other than the final one (row limit, title row).
  void AddNotice(const WideString& text) { notices_.push_back(text); }
  // The run is over with these figures (FinalMessage then speaks).
  void Finish(const TRunStats& stats, bool anyRows);
  // Figures while the run goes on (the summary line follows them).
  void SetStats(const TRunStats& stats) { stats_ = stats; }

  // ---- The run's data ----
  bool HasColumns() const { return hasColumns_; }
  const std::array<WideString, rcCount>& Captions() const { return captions_; }
  // The caption of a view column (rcReason: 原因, shown with the run's captions).
  WideString ColumnCaption(int column) const;
  int GroupCount() const { return int(groups_.size()); }
  const TRunGroup& Group(int group) const { return groups_[size_t(group)].Info; }
  int RowCount(int group) const { return int(groups_[size_t(group)].Rows.size()); }
  const TResultRow& Row(int group, int row) const { return groups_[size_t(group)].Rows[size_t(row)]; }
  int64_t TotalRows() const { return totalRows_; }
  // The reasons of a row's failing cells, joined; of one cell.
  const WideString& RowReason(int group, int row) const;
  WideString CellReason(int group, int row, int column) const;
  // The folder of a group's file (without the last separator); empty when
  // the path names none.
  WideString GroupFolder(int group) const;
  // Whether the group's heading names its folder: another file of the run has the same name.
  bool FolderShown(int group) const;
  // The heading: file name, folder where names repeat, the row count (and
  // the rows shown under a filter) or the problem, and the group's note.
  WideString HeadingText(int group) const;
  // Full path, and for a problem its original text: the heading's tooltip.
  WideString HeadingToolTip(int group) const;
  const std::vector<WideString>& Notices() const { return notices_; }
  const TRunStats& Stats() const { return stats_; }
  bool Finished() const { return finished_; }

  // ---- Filter and sort ----
  // kinds: TReasonKind bits; search: shown rows contain it (ASCII letters
  // case-insensitive) in a cell or the reason. A group that could not be
  // checked shows while the search is empty or in its heading or detail.
  void SetFilter(unsigned kinds, const WideString& search);
  unsigned FilterKinds() const { return kinds_; }
  const WideString& SearchText() const { return search_; }
  bool Filtered() const { return kinds_ != 0 || !search_.empty(); }
  // Rows sorted within their groups by a view column (stable, run order
  // among equals); -1: run order.
  void SetSort(int column, bool descending);
  int SortColumn() const { return sortColumn_; }
  bool SortDescending() const { return sortDescending_; }

  // ---- The view ----
  size_t EntryCount() const { return entries_.size(); }
  const TResultEntry& Entry(size_t i) const { return entries_[i]; }
  // Entry of a group's heading; of a row (npos when it is filtered out).
  size_t HeadingEntry(int group) const;
  size_t RowEntry(int group, int row) const;
  static constexpr size_t npos = size_t(-1);
  // Cell text: a row's columns 0..3 as listed and column 4 its reason; a
  // heading's column 0 its HeadingText (spanning the row), others empty.
  WideString CellText(size_t entry, int column) const;
  bool CellFailed(size_t entry, int column) const;
  // The reason of a failing cell; a heading's HeadingToolTip.
  WideString CellToolTip(size_t entry, int column) const;
  // Rows shown of a group under the filter.
  int VisibleRows(int group) const { return groups_[size_t(group)].Visible; }
  // Call before drawing after rows were added: rows added while a sort is
  // set join the view here (sorted once for all of them).
  TViewChange TakeViewChange();

  // ---- Texts around the list ----
  // "共校验 … 个文件，检查 … 行，列出 … 行" with the files not checked, and a cancelled run.
  WideString SummaryText() const;
  // The run's final message (FinalMessageText of the finished run).
  WideString FinalMessage() const { return FinalMessageText(stats_, totalRows_ > 0); }

  // ---- Selection texts ----
  // Rows of the given entries in view order, each once; a heading stands
  // for its group's visible rows (a group that could not be checked gives one
  // line with its problem).
  std::vector<TResultEntry> RowsOf(const std::vector<size_t>& entries) const;
  // TAB-separated lines under a caption line (文件名, 行号, 姓名, 身份证号码,
  // 手机号码, 原因), LF line ends; TAB and line breaks inside cells become spaces.
  WideString ClipboardText(const std::vector<size_t>& entries) const;
  // The same as an HTML table (UTF-8) whose cells are marked as text
  // (mso-number-format:"\@"), so spreadsheets keep IDs and mobile numbers as
  // text when it is pasted.
  std::string ClipboardHtml(const std::vector<size_t>& entries) const;
  // The rows of an export (all groups, all rows in view order of the sort,
  // ignoring the filter), or of the given entries; a group that could not be
  // checked gives one row whose reason is its explanation and original text.
  std::vector<TExportRow> ExportRows() const;
  std::vector<TExportRow> ExportRows(const std::vector<size_t>& entries) const;

 private:
  struct TGroup {
    TRunGroup Info;
    std::vector<TResultRow> Rows;
    mutable std::vector<WideString> Reasons;  // cached, empty text: not made yet
    mutable std::vector<bool> ReasonMade;
    mutable std::vector<int> Order;  // rows in sort order (empty: run order)
    int Visible = 0;
    bool FolderShown = false;
  };
  bool RowShown(const TGroup& g, int row) const;
  bool GroupShown(const TGroup& g) const;
  void SortGroup(const TGroup& g) const;
  void Rebuild(size_t fromGroup);
  void AppendRowToView(int group, int row);
  void MarkChanged(size_t from);
  TExportRow ExportRowOf(const TResultEntry& e) const;
  // How a reason names the place in another file of a row's column; empty for none.
  WideString Elsewhere(const TResultRow& r, int column) const;

  std::array<WideString, rcCount> captions_{};
  bool hasColumns_ = false;
  std::vector<std::string> files_;
  std::vector<bool> nameRepeats_;  // per file of the run
  std::vector<TGroup> groups_;
  std::vector<TResultEntry> entries_;
  std::vector<size_t> headingEntry_;  // per group; npos when hidden
  std::vector<WideString> notices_;
  TRunStats stats_;
  int64_t totalRows_ = 0;
  bool finished_ = false;
  unsigned kinds_ = 0;
  WideString search_;
  WideString searchFolded_;
  int sortColumn_ = -1;
  bool sortDescending_ = false;
  TViewChange change_;
  size_t viewCount_ = 0;  // entries the view holds: EntryCount() at the last TakeViewChange
  size_t dirtyFrom_ = size_t(-1);  // groups from here wait for their rows' sort
};

// The clipboard's HTML format on Windows ("HTML Format"): the header with the
// byte offsets of the document and of the fragment between the
// <!--StartFragment--> and <!--EndFragment--> marks (ClipboardHtml sets them),
// then the document, UTF-8.
std::string WindowsClipboardHtml(const std::string& html);

// Feeds a run on the same thread straight into a list.
class TResultListListener : public TRunListener {
 public:
  TResultListListener(TResultList& list, std::vector<std::string> files) : list_(list), files_(std::move(files)) {}
  void ResetList(const std::array<WideString, rcCount>& captions) override { list_.Reset(files_, captions); }
  void AddGroup(const TRunGroup& group) override { list_.AddGroup(group); }
  void AddRow(const TListedRow& row) override { list_.AddRow(row); }
  void SetFirstOccurrence(int group, int row, int column, int32_t firstRow) override {
    list_.SetFirstOccurrence(group, row, column, firstRow);
  }
  void RowsDone(bool) override {}
  // The final message is the list's FinalMessage; others are notices.
  void ShowMessage(const WideString& text) override { messages_.push_back(text); }
  // After Run: the notices go to the list and the run's figures finish it.
  void Finish(const TRunStats& stats);

 private:
  TResultList& list_;
  std::vector<std::string> files_;
  std::vector<WideString> messages_;
};
