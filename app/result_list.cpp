/*
 * Keeps the outcome of a run as groups of failing rows, one group per AddGroup call, and flattens
 * them into entries_, the list a view shows: a heading followed by the group's shown rows. Filter
 * and sort never touch the stored rows; they only decide which row numbers enter entries_ and in
 * what order. Changes are gathered in change_ and dirtyFrom_ until TakeViewChange carries out the
 * pending rebuild and tells the view from which entry to refresh. A row's reason is worked out
 * when first needed and then cached. The clipboard and export functions read the same groups and
 * entries.
 */
#include "app/result_list.h"

#include <algorithm>
#include <cstdio>

#include "app/failure_reasons.h"
#include "app/message_text.h"
#include "platform/platform.h"
#include "workbook/unicode.h"

namespace {

// ASCII letters lower-cased: what the search compares.
WideString Folded(std::u16string_view s) {
  WideString out(s);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return out;
}

// The second argument must already be folded; only the text is folded here. Folding keeps the
// length, so a text that is too short is refused before anything is copied.
bool Contains(std::u16string_view text, const WideString& folded) {
  if (folded.empty()) return true;
  if (text.size() < folded.size()) return false;
  return Folded(text).find(folded) != WideString::npos;
}

// Used to sort by row: "12" gives 12, while an empty caption or one with any other character gives
// 0 and so sorts before the real row numbers.
int64_t RowNumber(const WideString& caption) {
  int64_t n = 0;
  for (char16_t c : caption) {
    if (c < u'0' || c > u'9') return 0;
    n = n * 10 + (c - u'0');
  }
  return n;
}

// A cell of a pasted line: TAB and line breaks would split it.
WideString PlainCell(std::u16string_view s) {
  WideString out(s);
  for (char16_t& c : out)
    if (c == u'\t' || c == u'\r' || c == u'\n') c = u' ';
  return out;
}

// Works on UTF-8 bytes: those of a multi-byte character are all 80h or above, so none is mistaken
// for markup. Dropping '\r' makes a "\r\n" pair a single line break.
void AppendHtml(std::string& out, std::u16string_view s) {
  for (char c : WideToUtf8(s)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\r': break;
      case '\n': out += "<br>"; break;
      default: out += c;
    }
  }
}

}  // namespace

WideString RunSummaryText(const TRunStats& st) {
  WideString text = u"共校验 " + DecimalText(st.FilesChecked) + u" 个文件，检查 " + DecimalText(st.RowsExamined) + u" 行，列出 " +
                    DecimalText(st.RowsListed) + u" 行";
  // Each kind of unchecked file is mentioned only when there is one; the cancelled clause depends
  // on the flag alone and may report 0 files.
  if (st.FilesRefused > 0) text += u"；" + DecimalText(st.FilesRefused) + u" 个文件超过规定行数，未校验";
  if (st.FilesUnreadable > 0) text += u"；" + DecimalText(st.FilesUnreadable) + u" 个文件读取失败，未校验";
  if (st.FilesBadTitles > 0) text += u"；" + DecimalText(st.FilesBadTitles) + u" 个文件的标题行与列设置不符，未校验";
  if (st.Cancelled) text += u"；已取消，其后 " + DecimalText(st.FilesSkipped) + u" 个文件未校验";
  if (st.StrictCheck && st.DuplicatesAcrossFiles)
    text += u"（严格校验，并比对各文件之间的重复）";
  else if (st.StrictCheck)
    text += u"（严格校验）";
  else if (st.DuplicatesAcrossFiles)
    text += u"（比对各文件之间的重复）";
  return text + u"。";
}

TResultList::TResultList() = default;

// The filter and the sort order survive. So does viewCount_, because the view still holds the old
// entries until the next TakeViewChange, which reports that count as OldCount.
void TResultList::Clear() {
  const size_t old = entries_.size();
  captions_ = {};
  hasColumns_ = false;
  files_.clear();
  nameRepeats_.clear();
  groups_.clear();
  entries_.clear();
  headingEntry_.clear();
  notices_.clear();
  stats_ = {};
  totalRows_ = 0;
  finished_ = false;
  dirtyFrom_ = npos;
  // A list that was empty, with an empty view and nothing pending, has no change to report.
  if (old || viewCount_ || change_.Any) {
    change_.Any = true;
    change_.From = 0;
  }
}

void TResultList::Reset(const std::vector<std::string>& files, const std::array<WideString, rcCount>& captions) {
  Clear();
  captions_ = captions;
  hasColumns_ = true;
  files_ = files;
  // File names compared as a clerk reads them: ASCII letters in either case.
  std::vector<WideString> names;
  names.reserve(files.size());
  for (const std::string& f : files) names.push_back(Folded(Utf8ToWide(FileNameOnly(f))));
  nameRepeats_.assign(files.size(), false);
  // Every pair is compared, and both files of a matching pair are marked: a/x.xls and b/X.xls will
  // show their folders. The same path listed twice is no repeat, as a folder could not tell the
  // two apart.
  for (size_t i = 0; i < names.size(); ++i)
    for (size_t j = i + 1; j < names.size(); ++j)
      if (names[i] == names[j] && files[i] != files[j]) nameRepeats_[i] = nameRepeats_[j] = true;
  // Marked even when Clear had nothing to report, because the captions may be new.
  change_.Any = true;
  change_.From = 0;
}

WideString TResultList::ColumnCaption(int column) const {
  if (column >= 0 && column < rcCount) return captions_[size_t(column)];
  if (column == rcReason) return u"原因";
  return {};
}

// A file that could not be checked gets its heading at once, if the search allows it. A checked
// file has no visible rows yet, so its heading waits for the first shown row and headingEntry_
// holds npos until then.
void TResultList::AddGroup(const TRunGroup& info) {
  TGroup g;
  g.Info = info;
  g.FolderShown = info.File >= 0 && size_t(info.File) < nameRepeats_.size() && nameRepeats_[size_t(info.File)];
  groups_.push_back(std::move(g));
  headingEntry_.push_back(npos);
  const size_t from = entries_.size();
  if (GroupShown(groups_.back())) {
    headingEntry_.back() = entries_.size();
    entries_.push_back({true, int(groups_.size() - 1), -1});
  }
  MarkChanged(from);
}

void TResultList::AddRow(const TListedRow& row) {
  if (row.Group < 0 || size_t(row.Group) >= groups_.size()) return;
  TGroup& g = groups_[size_t(row.Group)];
  TResultRow r;
  r.Texts[rcRow] = row.Caption;
  r.Texts[rcName] = row.Name;
  r.Texts[rcIdCard] = row.IdCard;
  r.Texts[rcMobile] = row.Mobile;
  for (int c = 0; c < rcCount; ++c) {
    r.Failed[c] = row.Failed[c];
    r.Repeated[c] = row.Repeated[c];
    r.OtherFile[c] = row.OtherFile[c];
    r.OtherRow[c] = row.OtherRow[c];
  }
  r.SheetRow = RowNumber(row.Caption);
  g.Rows.push_back(std::move(r));
  // Reasons and ReasonMade run parallel to Rows and must grow with it; the text itself is made by
  // RowReason.
  g.Reasons.emplace_back();
  g.ReasonMade.push_back(false);
  ++totalRows_;
  const int index = int(g.Rows.size() - 1);
  // The row has to be stored before this test, since RowShown looks it up by index and may ask for
  // its reason.
  if (!RowShown(g, index)) {
    // Only the heading's count changed.
    if (headingEntry_[size_t(row.Group)] != npos) MarkChanged(headingEntry_[size_t(row.Group)]);
    return;
  }
  if (sortColumn_ >= 0) {
    // The group's rows move within it: its part of the view is made again,
    // once for all rows added until the next TakeViewChange.
    dirtyFrom_ = std::min(dirtyFrom_, size_t(row.Group));
    // Visible is left alone here, because Rebuild counts the shown rows afresh.
    return;
  }
  ++g.Visible;
  // The heading's count changed: it is redrawn from there.
  const size_t heading = headingEntry_[size_t(row.Group)];
  // This is the group's first shown row, so there is no heading to append after. Rebuild creates
  // the heading, places the row and recounts Visible.
  if (heading == npos) {
    Rebuild(size_t(row.Group));
    return;
  }
  // Appending at the end is right only while rows arrive for the last shown group; a row for an
  // earlier one would land under the wrong heading.
  entries_.push_back({false, row.Group, index});
  MarkChanged(heading);
}

// Fills in, after the row was listed, the row where the value of one of its cells first occurred.
// The cached reason is dropped so that RowReason words it again with that number.
void TResultList::SetFirstOccurrence(int group, int row, int column, int32_t firstRow) {
  if (group < 0 || size_t(group) >= groups_.size() || column < 0 || column >= rcCount) return;
  TGroup& g = groups_[size_t(group)];
  if (row < 0 || size_t(row) >= g.Rows.size()) return;
  g.Rows[size_t(row)].FirstRow[column] = firstRow;
  g.ReasonMade[size_t(row)] = false;
  // The reason names the row now: a search or a sort by reason may place it
  // elsewhere. The group is made again once, at the next TakeViewChange,
  // for all the first occurrences of a file.
  if (!search_.empty() || sortColumn_ == rcReason) {
    dirtyFrom_ = std::min(dirtyFrom_, size_t(group));
    return;
  }
  // In run order with every row shown the row's entry is known at once;
  // otherwise the group is redrawn from its heading (no search per row).
  if (!Filtered() && sortColumn_ < 0) {
    if (size_t e = RowEntry(group, row); e != npos) MarkChanged(e);
  } else if (const size_t h = HeadingEntry(group); h != npos) {
    MarkChanged(h);
  }
}

// Keeps the totals for SummaryText and has the whole view redrawn if it has any groups.
void TResultList::Finish(const TRunStats& stats, bool) {
  stats_ = stats;
  finished_ = true;
  if (!groups_.empty()) MarkChanged(0);
}

// Makes the text on the first call and returns the cached one afterwards. Use the reference before
// the next AddRow or SetFirstOccurrence, which may move or replace the text.
const WideString& TResultList::RowReason(int group, int row) const {
  const TGroup& g = groups_[size_t(group)];
  if (!g.ReasonMade[size_t(row)]) {
    const TResultRow& r = g.Rows[size_t(row)];
    TReasonRow reasons;
    for (int c = 0; c < rcCount; ++c) {
      reasons.Texts[c] = r.Texts[c];
      reasons.Failed[c] = r.Failed[c];
      reasons.FirstRow[c] = r.FirstRow[c];
      reasons.Elsewhere[c] = Elsewhere(r, c);
    }
    reasons.StrictToday = g.Info.StrictToday;
    g.Reasons[size_t(row)] = RowFailureReason(reasons);
    g.ReasonMade[size_t(row)] = true;
  }
  return g.Reasons[size_t(row)];
}

// Besides the reason column, only a failed name, ID or mobile cell has a text; the row number
// column and passing cells give an empty one.
WideString TResultList::CellReason(int group, int row, int column) const {
  if (column == rcReason) return RowReason(group, row);
  const TResultRow& r = Row(group, row);
  if (column < rcName || column >= rcCount || !r.Failed[column]) return {};
  return CellFailureReason(column, r.Texts[column], r.FirstRow[column], Group(group).StrictToday, Elsewhere(r, column));
}

WideString TResultList::Elsewhere(const TResultRow& r, int column) const {
  // OtherFile counts files from 1 and uses 0 for none: 3 means files_[2], and 0 becomes -1 and
  // gives an empty text.
  const int32_t file = r.OtherFile[column] - 1;
  if (file < 0 || size_t(file) >= files_.size()) return {};
  // Two files of one name are told apart by their folders.
  const std::string& path = files_[size_t(file)];
  const bool repeats = size_t(file) < nameRepeats_.size() && nameRepeats_[size_t(file)];
  return ElsewhereText(Utf8ToWide(repeats ? path : FileNameOnly(path)), r.OtherRow[column]);
}

WideString TResultList::GroupFolder(int group) const {
  const std::string& path = Group(group).Path;
  size_t n = platform::FolderLength(path);
  // Without the separator that ends the folder (a root keeps it).
  if (n > 1 && (path[n - 1] == '/' || path[n - 1] == '\\') && path[n - 2] != ':') --n;
  return Utf8ToWide(path.substr(0, n));
}

bool TResultList::FolderShown(int group) const { return groups_[size_t(group)].FolderShown; }

// The count of failing rows covers the whole group, whatever the filter hides; the shown count is
// added only while a filter is on. An unchecked file has its explanation in place of both counts
// and the note.
WideString TResultList::HeadingText(int group) const {
  const TGroup& g = groups_[size_t(group)];
  WideString text = GroupTitle(g.Info);
  if (g.FolderShown) text += u"（" + GroupFolder(group) + u"）";
  if (g.Info.Problem != fpNone) return text + u"　未校验：" + g.Info.Explanation;
  text += u"　" + DecimalText(int64_t(g.Rows.size())) + u" 行有误";
  if (Filtered()) text += u"，显示 " + DecimalText(g.Visible) + u" 行";
  if (!g.Info.Note.empty()) text += u"　" + g.Info.Note;
  return text;
}

WideString TResultList::HeadingToolTip(int group) const {
  const TGroup& g = groups_[size_t(group)];
  WideString tip = Utf8ToWide(g.Info.Path);
  // The detail is added only when it says more than the explanation already in the heading.
  if (g.Info.Problem != fpNone && !g.Info.Detail.empty() && g.Info.Detail != g.Info.Explanation)
    tip += u"\n" + g.Info.Detail;
  return tip;
}

// The chosen kinds are alternatives, one match being enough, but a row must pass the search as
// well. With kinds_ at 0 every kind passes. The reason is searched last, since it may have to be
// made first. The group number comes from the address of g, so g must be an element of groups_ and
// not a copy.
bool TResultList::RowShown(const TGroup& g, int row) const {
  const TResultRow& r = g.Rows[size_t(row)];
  if (kinds_) {
    const bool match = ((kinds_ & rkName) && r.Failed[rcName]) || ((kinds_ & rkIdCard) && r.Failed[rcIdCard]) ||
                       ((kinds_ & rkMobile) && r.Failed[rcMobile]) ||
                       ((kinds_ & rkRepeated) && (r.Repeated[rcIdCard] || r.Repeated[rcMobile] || r.OtherFile[rcIdCard] ||
                                                   r.OtherFile[rcMobile]));
    if (!match) return false;
  }
  if (searchFolded_.empty()) return true;
  for (int c = 0; c < rcCount; ++c)
    if (Contains(r.Texts[c], searchFolded_)) return true;
  return Contains(RowReason(int(&g - groups_.data()), row), searchFolded_);
}

// Unchecked files answer to the search but not to the chosen kinds, so filtering by kind never
// hides them. For a checked file Visible must be up to date before the call.
bool TResultList::GroupShown(const TGroup& g) const {
  if (g.Info.Problem != fpNone)
    return searchFolded_.empty() || Contains(g.Info.Name, searchFolded_) ||
           Contains(g.Info.Explanation, searchFolded_) || Contains(g.Info.Detail, searchFolded_);
  return g.Visible > 0;
}

// Fills Order with row numbers in sorted order and leaves Rows as it is, so a row's number stays
// its identity everywhere else. An empty Order stands for run order.
void TResultList::SortGroup(const TGroup& g) const {
  g.Order.clear();
  if (sortColumn_ < 0) return;
  g.Order.resize(g.Rows.size());
  for (size_t i = 0; i < g.Order.size(); ++i) g.Order[i] = int(i);
  const int column = sortColumn_;
  const int group = int(&g - groups_.data());
  auto less = [&](int a, int b) {
    const TResultRow& x = g.Rows[size_t(a)];
    const TResultRow& y = g.Rows[size_t(b)];
    // Compared as numbers, because as text "10" would come before "9".
    if (column == rcRow) return x.SheetRow < y.SheetRow;
    if (column == rcReason) return RowReason(group, a) < RowReason(group, b);
    return x.Texts[column] < y.Texts[column];
  };
  // Descending swaps the operands instead of reversing the result, so equal rows keep their run
  // order both ways. Names B, A, B give the order 1, 0, 2 ascending and 0, 2, 1 descending.
  if (sortDescending_)
    std::stable_sort(g.Order.begin(), g.Order.end(), [&](int a, int b) { return less(b, a); });
  else
    std::stable_sort(g.Order.begin(), g.Order.end(), less);
}

// Makes the entries of fromGroup and all later groups again, as a change in one group shifts the
// headings after it. With group 0 taking entries 0 to 2 and the heading of group 1 at entry 3,
// Rebuild(1) keeps three entries and refills from there.
void TResultList::Rebuild(size_t fromGroup) {
  // The entries of the groups before fromGroup stay.
  size_t keep = entries_.size();
  for (size_t g = fromGroup; g < groups_.size(); ++g)
    if (headingEntry_[g] != npos) {
      keep = headingEntry_[g];
      break;
    }
  if (keep == entries_.size()) {
    // No shown group from fromGroup on: the entries after the last shown group before it go.
    while (keep > 0 && entries_[keep - 1].Group >= int(fromGroup)) --keep;
  }
  entries_.resize(keep);
  for (size_t gi = fromGroup; gi < groups_.size(); ++gi) {
    TGroup& g = groups_[gi];
    SortGroup(g);
    g.Visible = 0;
    std::vector<int> shown;
    const size_t n = g.Rows.size();
    for (size_t k = 0; k < n; ++k) {
      const int r = g.Order.empty() ? int(k) : g.Order[k];
      if (RowShown(g, r)) shown.push_back(r);
    }
    // Set before GroupShown is asked, which decides by this count whether a checked file gets a
    // heading.
    g.Visible = int(shown.size());
    if (!GroupShown(g)) {
      headingEntry_[gi] = npos;
      continue;
    }
    headingEntry_[gi] = entries_.size();
    entries_.push_back({true, int(gi), -1});
    for (int r : shown) entries_.push_back({false, int(gi), r});
  }
  MarkChanged(keep);
}

// A change reaches from its first entry to the end of the list, so two changes merge into the
// smaller start: 7 and then 3 give 3.
void TResultList::MarkChanged(size_t from) {
  change_.From = change_.Any ? std::min(change_.From, from) : from;
  change_.Any = true;
}

TViewChange TResultList::TakeViewChange() {
  // The pending rebuild comes first, because it changes entries_ and marks its own change, which
  // must be part of this answer. Until then, rows added under a sort are missing from entries_.
  if (dirtyFrom_ != npos) {
    const size_t from = dirtyFrom_;
    dirtyFrom_ = npos;
    if (from < groups_.size()) Rebuild(from);
  }
  TViewChange c = change_;
  change_ = {};
  if (!c.Any) return c;
  // The view holds what the last change left it: entries past those are new
  // to it, whatever changed first since.
  c.OldCount = viewCount_;
  // With 10 entries in the view, 14 in the list and a change marked at 12, the view must start at
  // 10, or it would never learn of entries 10 and 11.
  c.From = std::min(c.From, viewCount_);
  viewCount_ = entries_.size();
  return c;
}

void TResultList::SetFilter(unsigned kinds, const WideString& search) {
  if (kinds == kinds_ && search == search_) return;
  kinds_ = kinds;
  search_ = search;
  // The search is kept twice: as typed, to notice a repeated call, and folded, for matching.
  searchFolded_ = Folded(search);
  // Rebuilding from group 0 covers whatever was still pending.
  dirtyFrom_ = npos;
  Rebuild(0);
}

void TResultList::SetSort(int column, bool descending) {
  // A column outside the view's range means run order, which is stored as -1.
  if (column < -1 || column >= kViewColumns) column = -1;
  if (column == sortColumn_ && descending == sortDescending_) return;
  sortColumn_ = column;
  sortDescending_ = descending;
  dirtyFrom_ = npos;
  Rebuild(0);
}

size_t TResultList::HeadingEntry(int group) const {
  return group >= 0 && size_t(group) < headingEntry_.size() ? headingEntry_[size_t(group)] : npos;
}

// Tries the place the row has when nothing is filtered or sorted, then checks it: with the heading
// at 5, row 2 should be entry 8. If another row is there, the group's entries are searched one by
// one; a hidden row gives npos.
size_t TResultList::RowEntry(int group, int row) const {
  const size_t h = HeadingEntry(group);
  if (h == npos) return npos;
  // Rows in run order, all shown: the row's place follows from its number.
  if (size_t e = h + 1 + size_t(row); e < entries_.size() && entries_[e].Group == group && entries_[e].Row == row)
    return e;
  for (size_t e = h + 1; e < entries_.size() && entries_[e].Group == group; ++e)
    if (entries_[e].Row == row) return e;
  return npos;
}

WideString TResultList::CellText(size_t entry, int column) const {
  if (entry >= entries_.size()) return {};
  const TResultEntry& e = entries_[entry];
  // A heading has its whole text in column 0, and its other columns are empty.
  if (e.Heading) return column == 0 ? HeadingText(e.Group) : WideString();
  if (column == rcReason) return RowReason(e.Group, e.Row);
  if (column < 0 || column >= rcCount) return {};
  return Row(e.Group, e.Row).Texts[column];
}

bool TResultList::CellFailed(size_t entry, int column) const {
  if (entry >= entries_.size()) return false;
  const TResultEntry& e = entries_[entry];
  // The heading of an unchecked file counts as failed in every column.
  if (e.Heading) return Group(e.Group).Problem != fpNone;
  return column >= 0 && column < rcCount && Row(e.Group, e.Row).Failed[column];
}

WideString TResultList::CellToolTip(size_t entry, int column) const {
  if (entry >= entries_.size()) return {};
  const TResultEntry& e = entries_[entry];
  if (e.Heading) return HeadingToolTip(e.Group);
  return CellReason(e.Group, e.Row, column);
}

WideString TResultList::SummaryText() const { return RunSummaryText(stats_); }

// Turns selected entries into the rows to copy or export, in view order and without duplicates,
// whatever order they were picked in. Selecting a heading together with some of its rows gives the
// group once.
std::vector<TResultEntry> TResultList::RowsOf(const std::vector<size_t>& entries) const {
  std::vector<size_t> sorted(entries);
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::vector<TResultEntry> rows;
  std::vector<bool> groupTaken(groups_.size(), false);
  for (size_t i : sorted) {
    if (i >= entries_.size()) continue;
    const TResultEntry& e = entries_[i];
    if (!e.Heading) {
      // Sorting puts a heading ahead of its rows, so a row whose group is already taken was added
      // with it.
      if (!groupTaken[size_t(e.Group)]) rows.push_back(e);
      continue;
    }
    if (groupTaken[size_t(e.Group)]) continue;
    // The heading stands for the whole group: rows of it taken before go.
    groupTaken[size_t(e.Group)] = true;
    while (!rows.empty() && rows.back().Group == e.Group) rows.pop_back();
    if (Group(e.Group).Problem != fpNone) {
      rows.push_back(e);
      continue;
    }
    // Runs up to the next heading, so a selected heading brings only the rows the filter shows.
    for (size_t k = i + 1; k < entries_.size() && !entries_[k].Heading; ++k) rows.push_back(entries_[k]);
  }
  return rows;
}

TExportRow TResultList::ExportRowOf(const TResultEntry& e) const {
  TExportRow row;
  const TRunGroup& g = Group(e.Group);
  row.File = g.Name;
  row.Folder = GroupFolder(e.Group);
  // Both callers that pick entries, RowsOf and ExportRows, pass on a heading only for an unchecked
  // file; its row has no cell texts, just the file, folder and reason.
  if (e.Heading) {
    row.Reason = u"未校验：" + g.Explanation;
    if (!g.Detail.empty() && g.Detail != g.Explanation) row.Reason += u"（" + g.Detail + u"）";
    return row;
  }
  const TResultRow& r = Row(e.Group, e.Row);
  for (int c = 0; c < rcCount; ++c) {
    row.Texts[c] = r.Texts[c];
    row.Failed[c] = r.Failed[c];
  }
  row.Reason = RowReason(e.Group, e.Row);
  return row;
}

WideString TResultList::ClipboardText(const std::vector<size_t>& entries) const {
  WideString text;
  // The export's captions without the folder: what a clerk pastes into a sheet.
  for (int c = 0; c < kExportColumns; ++c) {
    // Column 1 is the folder. Skipping it leaves six captions, matching the file, the four cell
    // texts and the reason written for each row.
    if (c == 1) continue;
    if (c) text += u'\t';
    text += kExportCaptions[c];
  }
  text += u'\n';
  for (const TResultEntry& e : RowsOf(entries)) {
    const TExportRow row = ExportRowOf(e);
    text += PlainCell(row.File);
    for (int c = 0; c < rcCount; ++c) text += u'\t' + PlainCell(row.Texts[c]);
    text += u'\t' + PlainCell(row.Reason) + u'\n';
  }
  return text;
}

// The fragment marks around the table are what WindowsClipboardHtml looks for. A cell's text
// cannot be taken for one, as AppendHtml escapes '<'.
std::string TResultList::ClipboardHtml(const std::vector<size_t>& entries) const {
  // Every cell as text: a spreadsheet would take an ID for a number and
  // round it to 15 digits.
  std::string html =
      "<html><head><meta charset=\"utf-8\"></head><body>\n<!--StartFragment--><table>\n<tr>";
  auto cell = [&](std::u16string_view s, bool red) {
    html += red ? "<td style='mso-number-format:\"\\@\";color:#FF0000'>" : "<td style='mso-number-format:\"\\@\"'>";
    AppendHtml(html, s);
    html += "</td>";
  };
  for (int c = 0; c < kExportColumns; ++c) {
    if (c == 1) continue;
    html += "<th>";
    AppendHtml(html, kExportCaptions[c]);
    html += "</th>";
  }
  html += "</tr>\n";
  for (const TResultEntry& e : RowsOf(entries)) {
    const TExportRow row = ExportRowOf(e);
    html += "<tr>";
    cell(row.File, false);
    for (int c = 0; c < rcCount; ++c) cell(row.Texts[c], row.Failed[c]);
    cell(row.Reason, false);
    html += "</tr>\n";
  }
  html += "</table><!--EndFragment-->\n</body></html>\n";
  return html;
}

std::string WindowsClipboardHtml(const std::string& html) {
  // The header gives byte offsets of the document and of the fragment, as
  // ten-digit numbers so that its own length is known before they are.
  const char kHeader[] = "Version:0.9\r\nStartHTML:%010zu\r\nEndHTML:%010zu\r\nStartFragment:%010zu\r\nEndFragment:%010zu\r\n";
  // Measures the header without writing it. The length holds for the real values as long as each
  // offset fits in ten digits. It comes to 105 bytes here, so a 200-byte document gets StartHTML
  // 105 and EndHTML 305.
  const size_t headerLength = std::snprintf(nullptr, 0, kHeader, size_t(0), size_t(0), size_t(0), size_t(0));
  const std::string kStart = "<!--StartFragment-->", kEnd = "<!--EndFragment-->";
  size_t start = html.find(kStart), end = html.find(kEnd);
  // Without a usable pair of marks the whole document counts as the fragment.
  if (start == std::string::npos || end == std::string::npos || end < start) {
    start = 0;
    end = html.size();
  } else {
    // The fragment begins after the start mark and ends before the end mark.
    start += kStart.size();
  }
  // One byte more than the header, for the NUL that snprintf writes; the resize below takes it off
  // again.
  std::string header(headerLength + 1, '\0');
  std::snprintf(header.data(), header.size(), kHeader, headerLength, headerLength + html.size(), headerLength + start,
                headerLength + end);
  header.resize(headerLength);
  return header + html;
}

// Exports every row of the run, including those the filter hides, in the current sort order. An
// unchecked file gives one row, and a checked file without failing rows gives none.
std::vector<TExportRow> TResultList::ExportRows() const {
  std::vector<TExportRow> rows;
  rows.reserve(size_t(totalRows_) + groups_.size());
  for (size_t gi = 0; gi < groups_.size(); ++gi) {
    const TGroup& g = groups_[gi];
    if (g.Info.Problem != fpNone) {
      rows.push_back(ExportRowOf({true, int(gi), -1}));
      continue;
    }
    // Rows added under a sort only mark their group for a later rebuild, so Order may still be
    // shorter than Rows and is made again here.
    if (sortColumn_ >= 0 && g.Order.size() != g.Rows.size()) SortGroup(g);
    for (size_t k = 0; k < g.Rows.size(); ++k)
      rows.push_back(ExportRowOf({false, int(gi), g.Order.empty() ? int(k) : g.Order[k]}));
  }
  return rows;
}

// Exports only the selection, so unlike the overload above it follows the filter.
std::vector<TExportRow> TResultList::ExportRows(const std::vector<size_t>& entries) const {
  std::vector<TExportRow> rows;
  for (const TResultEntry& e : RowsOf(entries)) rows.push_back(ExportRowOf(e));
  return rows;
}

// Comparing i + 1 with the size leaves out the last message and also copes with an empty list,
// where size() - 1 would wrap round.
void TResultListListener::Finish(const TRunStats& stats) {
  // The last message is the final one; the list makes that itself.
  for (size_t i = 0; i + 1 < messages_.size(); ++i) list_.AddNotice(messages_[i]);
  list_.Finish(stats, stats.RowsListed > 0);
}
