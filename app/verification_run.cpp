#include "app/verification_run.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <new>
#include <string_view>
#include <thread>

#include "app/column_titles.h"
#include "app/early_check.h"
#include "app/file_problem.h"
#include "app/message_text.h"
#include "app/row_examiner.h"
#include "app/seen_values.h"
#include "app/strict_rules.h"
#include "platform/platform.h"
#include "workbook/unicode.h"

const char16_t kMsgErrorsFound[] = u"发现错误！请改正后重新校验。";
const char16_t kMsgAllCorrect[] = u"恭喜您！所有数据校验完成正确！";
const char16_t kMsgReasonInList[] = u"原因见列表中该文件的说明";

WideString GroupTitle(const TRunGroup& group) {
  if (group.Sheet.empty()) return group.Name;
  return group.Name + u"（工作表“" + group.Sheet + u"”）";
}

std::string FileNameOnly(const std::string& path) {
  return path.substr(platform::FolderLength(path));
}

uint64_t TVerificationRun::FlagKey(int group, int row, int column) {
  return (uint64_t(uint32_t(group)) << 34) | (uint64_t(uint32_t(row)) << 2) | uint64_t(column & 3);
}

int32_t TVerificationRun::FirstOccurrence(int group, int row, int column) const {
  if (group < 0 || row < 0 || column < 0 || column >= rcCount) return 0;
  auto it = firstRows_.find(FlagKey(group, row, column));
  return it == firstRows_.end() ? 0 : it->second;
}

const std::string& TVerificationRun::GroupPath(int group) const {
  static const std::string none;
  return group >= 0 && size_t(group) < groupPaths_.size() ? groupPaths_[size_t(group)] : none;
}

bool TVerificationRun::IsFlagged(int group, int row, int column) const {
  if (group < 0 || row < 0 || column < 0 || column >= rcCount) return false;
  return flags_.count(FlagKey(group, row, column)) != 0;
}

TRunOutcome TVerificationRun::Run(const std::vector<std::string>& files, const TCheckOptions& options,
                                  TRunListener& listener) {
  flags_.clear();
  firstRows_.clear();
  groupPaths_.clear();
  stats_ = {};
  crossFiles_.Clear();
  sameFileAs_.clear();
  if (options.DuplicatesAcrossFiles) sameFileAs_ = SameFiles(files);
  strictToday_ = options.StrictCheck ? (options.Today ? options.Today : TodayYmd()) : 0;
  stats_.FilesTotal = int(files.size());
  stats_.StrictCheck = options.StrictCheck;
  stats_.DuplicatesAcrossFiles = options.DuplicatesAcrossFiles;
  groups_ = 0;
  anyRows_ = false;
  cancel_.store(false, std::memory_order_relaxed);
  std::array<WideString, rcCount> captions{u"行号", u"", u"", u""};
  if (options.HasTitle) {
    captions[rcName] = u"姓名";
    captions[rcIdCard] = u"身份证号码";
    captions[rcMobile] = u"手机号码";
  }
  listener.ResetList(captions);
  for (size_t i = 0; i < files.size(); ++i) {
    if (CancelRequested()) {
      stats_.Cancelled = true;
      stats_.FilesSkipped = int(files.size() - i);
      break;
    }
    TRunProgress progress;
    progress.File = int(i);
    progress.Files = int(files.size());
    progress.Path = files[i];
    progress.RowsBefore = stats_.RowsExamined;
    listener.Progress(progress);
    // A file that cannot be read gets its group with the problem; the run
    // goes on with the next file.
    try {
      CheckFile(files[i], int(i), options, listener);
    } catch (const EWorkbookFileError& e) {
      AddUnreadableGroup(files[i], int(i), e, listener);
    } catch (const std::exception& e) {
      // Memory that ran out while the file was read or checked, too.
      AddUnreadableGroup(files[i], int(i), EWorkbookFileError::Of(FileNameOnly(files[i]), e), listener);
    }
  }
  listener.RowsDone(anyRows_);
  // A file that could not be checked must not let the run end by calling
  // every record correct.
  listener.ShowMessage(FinalMessageText(stats_, anyRows_));
  return anyRows_ || stats_.FilesNotChecked() > 0 ? roErrorsFound : roAllCorrect;
}

WideString FinalMessageText(const TRunStats& stats, bool anyRows) {
  const int notChecked = stats.FilesNotChecked();
  const bool sheetsLeft = !stats.SheetsNotChecked.empty();
  if (!anyRows && notChecked == 0 && !stats.Cancelled && !sheetsLeft) return kMsgAllCorrect;
  WideString text;
  if (anyRows || notChecked > 0) text = kMsgErrorsFound;
  else if (sheetsLeft) text = u"校验的工作表中没有发现错误，但有工作表未校验。";
  if (notChecked > 0) text += u"\r\n有 " + DecimalText(notChecked) + u" 个文件未能校验，" + kMsgReasonInList + u"。";
  // Only the first visible worksheet of a file is checked.
  for (const TRunStats::TSheetsLeft& f : stats.SheetsNotChecked) {
    WideString names;
    for (const WideString& n : f.Others) names += (names.empty() ? u"“" : u"、“") + n + u"”";
    text += u"\r\n" + f.File + u"：只校验了工作表“" + f.Checked + u"”，未校验工作表" + names + u"。";
  }
  if (stats.Cancelled) {
    if (!text.empty()) text += u"\r\n";
    text += u"校验已取消，" + DecimalText(stats.FilesSkipped) + u" 个文件未校验。";
  }
  return text;
}

WideString RowLimitMessage(const std::string& path, int32_t maxRow) {
  return Utf8ToWide(path) + u"\r\n此文件数据超过规定行数，请改正后再校验。\r\n规定行数为：" + DecimalText(maxRow) +
         u"\r\n（规定行数是 Config.ini 中的 MaxRow 设置：工作表最后一行的行号减一不得超过它，-1 不限行数。）";
}

void TVerificationRun::AddProblemGroup(const std::string& path, int file, TFileProblem problem,
                                       const WideString& explanation, const WideString& detail,
                                       TRunListener& listener, const std::string& error) {
  TRunGroup g;
  g.Index = groups_++;
  g.File = file;
  g.Path = path;
  g.Name = Utf8ToWide(FileNameOnly(path));
  g.StrictToday = strictToday_;
  g.Problem = problem;
  g.Explanation = explanation;
  g.Detail = detail;
  g.Error = error;
  groupPaths_.push_back(path);
  switch (problem) {
    case fpUnreadable: ++stats_.FilesUnreadable; break;
    case fpRefused: ++stats_.FilesRefused; break;
    case fpTitles: ++stats_.FilesBadTitles; break;
    case fpNone: break;
  }
  listener.AddGroup(g);
}

void TVerificationRun::AddUnreadableGroup(const std::string& path, int file, const EWorkbookFileError& e,
                                          TRunListener& listener) {
  AddProblemGroup(path, file, fpUnreadable, ReadErrorExplanation(e.Reason()), Utf8ToWide(e.Reason()), listener,
                  e.what());
}

void TVerificationRun::CheckFile(const std::string& path, int file, const TCheckOptions& options,
                                 TRunListener& listener) {
  TCheckColumns columns{options.UserNameCol, options.IdCardCol, options.MobileCol, options.StrictCheck,
                              strictToday_};
  int64_t first = options.HasTitle ? 1 : 0;
  const bool findTitles = options.HasTitle && options.ColumnsFromTitles;
  std::unique_ptr<TEarlyCheck> early;
  std::unique_ptr<TWorkbookAccess> book;
  rowsRead_.store(0, std::memory_order_relaxed);
  if (feedingOpener_) {
    early = std::make_unique<TEarlyCheck>(columns, first, findTitles, &rowsRead_);
    book = feedingOpener_(path, early.get());
    early->End();
  } else {
    book = opener_(path);
  }
  if (!book) throw EXLSError("Cannot read file");
  const uint32_t lastRow = book->LastRow();
  // Unsigned on purpose: a negative limit admits every file.
  rowsRead_.store(int64_t(lastRow) + 1, std::memory_order_relaxed);
  if (lastRow > static_cast<uint32_t>(options.MaxRow)) {
    book.reset();
    const WideString message = RowLimitMessage(path, options.MaxRow);
    AddProblemGroup(path, file, fpRefused,
                    u"文件超过规定行数：共 " + DecimalText(int64_t(lastRow) + 1) + u" 行，规定行数为 " +
                        DecimalText(options.MaxRow) + u"（Config.ini 的 MaxRow）",
                    message, listener);
    listener.ShowMessage(message);
    return;
  }
  // The columns named by the title row, decided during the read or now.
  WideString note;
  if (findTitles) {
    TTitleColumns titles;
    if (early && early->Titles()) {
      titles = *early->Titles();
    } else {
      titles = FindTitleRow(
          columns, [&](int32_t col, int32_t row, WideString& out) { book->ReadAsString(col, row, out); },
          int64_t(book->LastCol()) + 1, int64_t(lastRow) + 1);
      // Rows examined early with other columns or from another row are void.
      if (early && (titles.Verdict == tvFound || titles.TitleRow != 0)) early.reset();
    }
    if (titles.Verdict == tvConflict) {
      AddProblemGroup(path, file, fpTitles, titles.Text, titles.Text, listener);
      listener.ShowMessage(Utf8ToWide(path) + u"\r\n" + titles.Text);
      return;
    }
    columns = titles.Columns;
    note = titles.Text;
    first = int64_t(titles.TitleRow) + 1;
  }
  // Rows of other visible worksheets are not examined: the heading and the
  // final message say so.
  std::vector<WideString> others = book->OtherFilledSheets();
  if (!others.empty()) {
    const WideString unchecked = u"只校验了工作表“" + book->SheetName() + u"”，还有 " +
                                 DecimalText(int64_t(others.size())) + u" 个工作表未校验";
    note = note.empty() ? unchecked : note + u"；" + unchecked;
  }
  // A checked cell holding a formula without its result reads as empty, and
  // an empty value may pass: the file is not checked rather than passed.
  if (int32_t col = 0, row = 0; book->FirstFormulaWithoutResult(columns, first, col, row)) {
    AddProblemGroup(path, file, fpUnreadable, FormulaWithoutResultText(col, row), FormulaWithoutResultText(col, row),
                    listener);
    return;
  }
  const size_t dataRows = int64_t(lastRow) >= first ? size_t(int64_t(lastRow) - first + 1) : 0;
  int group = -1;
  int rowInGroup = 0;
  // Listed duplicates, whose first occurrence is looked up once the file is done.
  TFirstRows idRows, mobileRows;
  std::vector<TDuplicate> duplicates;
  WideString key;
  auto repeated = [&](TFirstRows& rows, const WideString& listed) {
    // The listed text carries the duplicate suffix; the value is what precedes it.
    key.assign(listed, 0, listed.size() - kDuplicateSuffixLength);
    if (options.StrictCheck) key = StrictDuplicateKey(key, &rows == &mobileRows);
    FoldCaseInPlace(key.data(), key.size());
    return &*rows.try_emplace(key, 0).first;
  };
  // The rows whose ID or mobile number an earlier file of the run holds, by
  // row: they fail too, and are listed in row order among the others.
  std::vector<TCrossHit> crossHits;
  size_t nextHit = 0;
  if (options.DuplicatesAcrossFiles)
    crossHits = FindCrossFileRepeats(*book, columns, first, int64_t(lastRow) + 1, file, options);
  auto listOne = [&](TRowOutcome& v, const TCrossHit* hits, size_t hitCount) {
    TListedRow item;
    for (size_t h = 0; h < hitCount; ++h) {
      item.OtherFile[hits[h].column] = int32_t(hits[h].place.File) + 1;
      item.OtherRow[hits[h].column] = int32_t(hits[h].place.Row);
      if (hits[h].column == rcIdCard) v.IdOk = false;
      else v.MobileOk = false;
    }
    // The examiner knows where a value first appeared unless its sets grew
    // too large to keep rows: those are looked up once the file is done.
    if (v.IdRepeated)
      duplicates.push_back({rowInGroup, rcIdCard, v.IdFirstRow ? nullptr : repeated(idRows, v.IdCard),
                            int32_t(v.IdFirstRow)});
    if (v.MobileRepeated)
      duplicates.push_back({rowInGroup, rcMobile, v.MobileFirstRow ? nullptr : repeated(mobileRows, v.Mobile),
                            int32_t(v.MobileFirstRow)});
    if (group < 0) {
      group = groups_++;
      groupPaths_.push_back(path);
      TRunGroup g;
      g.Index = group;
      g.File = file;
      g.Path = path;
      g.Name = Utf8ToWide(FileNameOnly(path));
      g.Sheet = book->CheckedSheetName();
      g.Note = note;
      g.StrictToday = strictToday_;
      listener.AddGroup(g);
    }
    item.Group = group;
    item.Row = rowInGroup++;
    item.Caption = DecimalText(v.Row + 1);
    item.Name = std::move(v.Name);
    item.IdCard = std::move(v.IdCard);
    item.Mobile = std::move(v.Mobile);
    item.Failed[rcName] = !v.NameOk;
    item.Failed[rcIdCard] = !v.IdOk;
    item.Failed[rcMobile] = !v.MobileOk;
    item.Repeated[rcIdCard] = v.IdRepeated;
    item.Repeated[rcMobile] = v.MobileRepeated;
    for (int c = rcName; c < rcCount; ++c)
      if (item.Failed[c]) flags_.insert(FlagKey(item.Group, item.Row, c));
    anyRows_ = true;
    ++stats_.RowsListed;
    listener.AddRow(item);
  };
  // Rows that repeat an earlier file and pass everything else are read for
  // the listing here, before the first failing row after them.
  WideString cell;
  auto listHitsBefore = [&](int64_t row) {
    while (nextHit < crossHits.size() && crossHits[nextHit].row < row) {
      const size_t from = nextHit;
      while (nextHit < crossHits.size() && crossHits[nextHit].row == crossHits[from].row) ++nextHit;
      TRowOutcome v;
      v.Row = crossHits[from].row;
      book->ReadAsString(columns.UserNameCol, int32_t(v.Row), v.Name);
      book->ReadAsString(columns.IdCardCol, int32_t(v.Row), v.IdCard);
      TrimInPlace(v.IdCard);
      UpperAsciiInPlace(v.IdCard);
      book->ReadAsString(columns.MobileCol, int32_t(v.Row), v.Mobile);
      TrimInPlace(v.Mobile);
      listOne(v, &crossHits[from], nextHit - from);
    }
  };
  auto list = [&](TRowOutcome& v) {
    if (nextHit == crossHits.size()) return listOne(v, nullptr, 0);
    listHitsBefore(v.Row);
    const size_t from = nextHit;
    while (nextHit < crossHits.size() && crossHits[nextHit].row == v.Row) ++nextHit;
    listOne(v, crossHits.data() + from, nextHit - from);
  };

  const int64_t end = int64_t(lastRow) + 1;
  std::unique_ptr<TRowExaminer> examiner = early ? early->TakeExaminer() : nullptr;
  if (examiner) {
    // The rows examined during the read, as far as they lie within the sheet.
    for (TRowOutcome& v : early->Outcomes()) {
      if (v.Row >= end) break;
      list(v);
    }
    if (early->Error() && examiner->Next() < end) std::rethrow_exception(early->Error());
  } else {
    examiner = std::make_unique<TRowExaminer>(columns, first, dataRows);
  }
  early.reset();
  // Plain rows are told from their cells, without their texts being made.
  if (book->ConcurrentReads())
    examiner->SetPlainRead(
        [&](int32_t row, TPlainRow& out) { return book->ReadPlainRowShared(columns, row, out); });
  auto read = [&](int32_t col, int32_t row, WideString& out) { book->ReadAsString(col, row, out); };
  auto prefetch = [&](int32_t col, int32_t row, int step) { book->PrefetchCell(col, row, step); };
  // Many rows left after the read: a second thread reads and tests every
  // other chunk of them meanwhile.
  if (end - examiner->Next() >= TwoThreadExamineRows && book->ConcurrentReads())
    examiner->ExamineWithHelper(
        end, ExamineChunkRows, read,
        [&](int32_t col, int32_t row, WideString& out) { book->ReadAsStringShared(col, row, out); }, list, prefetch);
  else
    examiner->Examine(end, read, list, prefetch);
  listHitsBefore(end);
  if (end > first) stats_.RowsExamined += end - first;
  for (const TDuplicate& d : duplicates)
    if (!d.value) firstRows_[FlagKey(group, d.row, d.column)] = d.first;
  if (!idRows.empty() || !mobileRows.empty())
    FindFirstOccurrences(*book, columns, first, group, idRows, mobileRows, duplicates);
  for (const TDuplicate& d : duplicates) {
    auto it = firstRows_.find(FlagKey(group, d.row, d.column));
    if (it != firstRows_.end()) listener.SetFirstOccurrence(group, d.row, d.column, it->second);
  }
  ++stats_.FilesChecked;
  if (!others.empty())
    stats_.SheetsNotChecked.push_back({Utf8ToWide(FileNameOnly(path)), book->SheetName(), std::move(others)});
}

// A second pass over the ID and mobile columns, only for a file with listed
// duplicates whose first rows the examiner did not keep (its seen-value sets
// keep no row numbers once they are large): the rows where those values
// first appeared are found by reading the rows again until each has been
// met. A long file is read by two threads, one per half of its
// rows: a value's first occurrence is the one in the first half when that
// half holds it, else the first in the second half.
void TVerificationRun::FindFirstOccurrences(const TWorkbookAccess& book, const TCheckColumns& columns,
                                            int64_t first, int group, TFirstRows& idRows, TFirstRows& mobileRows,
                                            const std::vector<TDuplicate>& duplicates) {
  const int32_t idCol = columns.IdCardCol, mobileCol = columns.MobileCol;
  const bool strict = columns.Strict;
  // Each repeated value gets a slot; a scan notes each slot's 1-based row.
  int32_t slots = 0;
  for (auto& kv : idRows) kv.second = slots++;
  for (auto& kv : mobileRows) kv.second = slots++;
  const int64_t end = int64_t(book.LastRow()) + 1;
  // Digit strings, nearly every value, are looked up by their number in a
  // small table of their own (per column), without hashing and comparing
  // texts; other values go through the text maps.
  struct TCoded {
    uint64_t code = 0;
    int32_t length = 0;  // 0: free
    int32_t slot = 0;
  };
  struct TCodedTable {
    std::vector<TCoded> cells;
    size_t Home(uint64_t code, size_t length) const {
      return size_t(((code + length) * 0x9E3779B97F4A7C15ull) >> 40) & (cells.size() - 1);
    }
    void Build(const TFirstRows& rows) {
      size_t n = 16;
      while (n < rows.size() * 2) n *= 2;
      cells.assign(n, TCoded{});
      for (const auto& kv : rows) {
        uint64_t code;
        if (!TSeenValues::CodeOf(kv.first, code)) continue;
        size_t i = Home(code, kv.first.size());
        while (cells[i].length) i = (i + 1) & (cells.size() - 1);
        cells[i] = TCoded{code, int32_t(kv.first.size()), kv.second};
      }
    }
    // The slot of a coded value, or -1.
    int32_t Find(uint64_t code, size_t length) const {
      for (size_t i = Home(code, length);; i = (i + 1) & (cells.size() - 1)) {
        const TCoded& c = cells[i];
        if (!c.length) return -1;
        if (c.code == code && size_t(c.length) == length) return c.slot;
      }
    }
  };
  TCodedTable idCoded, mobileCoded;
  idCoded.Build(idRows);
  mobileCoded.Build(mobileRows);
  // stop: another thread's flag that makes this scan pointless; done: set
  // when this scan has met every value.
  auto scan = [&](int64_t from, int64_t to, bool shared, std::vector<int32_t>& found, const std::atomic<bool>* stop,
                  std::atomic<bool>* done) {
    found.assign(size_t(slots), 0);
    size_t missing = size_t(slots);
    WideString text;
    auto read = [&](int32_t col, int64_t r) {
      if (shared) book.ReadAsStringShared(col, int32_t(r), text);
      else book.ReadAsString(col, int32_t(r), text);
    };
    auto note = [&](int32_t slot, int64_t r) {
      if (slot >= 0 && found[size_t(slot)] == 0) {
        found[size_t(slot)] = int32_t(r + 1);
        --missing;
      }
    };
    // One field of row r: a digit string or whole number is coded from the
    // cell itself; any other value is read, trimmed (and for IDs upper-cased)
    // as the examiner saw it, and looked up by its code or its folded text.
    // Inlined into the scan: as a call it costs a quarter more per row.
    auto visit = [&](int32_t col, const TFirstRows& rows, const TCodedTable& coded, bool upper, int64_t r)
                     __attribute__((always_inline)) {
      uint64_t code;
      size_t length;
      const int known = book.ReadCodeShared(col, int32_t(r), code, length);
      if (known > 0) return note(coded.Find(code, length), r);
      if (known == 0) return;  // empty: no value
      read(col, r);
      TrimInPlace(text);
      if (upper) UpperAsciiInPlace(text);
      if (strict) text = StrictDuplicateKey(text, !upper);
      if (TSeenValues::CodeOf(text, code)) return note(coded.Find(code, text.size()), r);
      FoldCaseInPlace(text.data(), text.size());
      auto it = rows.find(text);
      note(it == rows.end() ? -1 : it->second, r);
    };
    for (int64_t r = from; r < to && missing > 0; ++r) {
      if (stop && (r & 1023) == 0 && stop->load(std::memory_order_relaxed)) break;
      if (!idRows.empty()) visit(idCol, idRows, idCoded, true, r);
      if (!mobileRows.empty()) visit(mobileCol, mobileRows, mobileCoded, false, r);
    }
    if (missing == 0 && done) done->store(true, std::memory_order_relaxed);
  };
  std::vector<int32_t> lower, upper;
  if (end - first >= SplitFirstOccurrenceRows && book.ConcurrentReads()) {
    const int64_t mid = first + (end - first) / 2;
    std::atomic<bool> lowerDone{false};
    std::exception_ptr upperError;
    std::thread upperScan([&] {
      try {
        scan(mid, end, true, upper, &lowerDone, nullptr);
      } catch (...) {
        upperError = std::current_exception();
      }
    });
    try {
      scan(first, mid, true, lower, nullptr, &lowerDone);
    } catch (...) {
      lowerDone.store(true);
      upperScan.join();
      throw;
    }
    upperScan.join();
    if (upperError) std::rethrow_exception(upperError);
  } else {
    scan(first, end, false, lower, nullptr, nullptr);
  }
  for (auto* rows : {&idRows, &mobileRows})
    for (auto& kv : *rows) {
      const size_t slot = size_t(kv.second);
      kv.second = lower[slot] ? lower[slot] : upper.empty() ? 0 : upper[slot];
    }
  for (const TDuplicate& d : duplicates)
    if (d.value && d.value->second > 0) firstRows_[FlagKey(group, d.row, d.column)] = d.value->second;
}

// For each file of the run the first one that is the same file (named twice,
// or through a link), else itself.
std::vector<size_t> TVerificationRun::SameFiles(const std::vector<std::string>& files) {
  namespace fs = std::filesystem;
  std::vector<size_t> same(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    same[i] = i;
    const fs::path p(std::u8string(files[i].begin(), files[i].end()));
    for (size_t j = 0; j < i; ++j) {
      std::error_code error;
      if (same[j] == j && fs::equivalent(p, fs::path(std::u8string(files[j].begin(), files[j].end())), error)) {
        same[i] = j;
        break;
      }
    }
  }
  return same;
}

// The IDs and mobile numbers of the file that an earlier file of the run
// holds, in row order; the file's own values are kept for the files after
// it (each value with the first place it appeared).
std::vector<TVerificationRun::TCrossHit> TVerificationRun::FindCrossFileRepeats(const TWorkbookAccess& book,
                                                                               const TCheckColumns& columns,
                                                                               int64_t first, int64_t end, int file,
                                                                               const TCheckOptions& options) {
  std::vector<TCrossHit> hits;
  crossFiles_.BeginFile(uint32_t(file));
  WideString text;
  for (int64_t r = first; r < end; ++r) {
    for (int column : {rcIdCard, rcMobile}) {
      const bool mobile = column == rcMobile;
      book.ReadAsString(mobile ? columns.MobileCol : columns.IdCardCol, int32_t(r), text);
      TrimInPlace(text);
      if (!mobile) UpperAsciiInPlace(text);
      // Compared as the duplicate test of a file compares them.
      if (options.StrictCheck) text = StrictDuplicateKey(text, mobile);
      FoldCaseInPlace(text.data(), text.size());
      const int index = mobile ? 1 : 0;
      // A file named twice (or through a link) repeats no one but itself.
      if (const TCrossFileValues::TPlace* place = crossFiles_.Find(index, text);
          place && sameFileAs_[place->File] != sameFileAs_[size_t(file)])
        hits.push_back({r, column, *place});
      crossFiles_.Add(index, text, uint32_t(r + 1));
    }
  }
  return hits;
}
