#include "app/verification_run.h"

#include <algorithm>
#include <string_view>

#include "app/record_rules.h"
#include "app/seen_values.h"
#include "platform/platform.h"
#include "workbook/unicode.h"

const char16_t kMsgErrorsFound[] = u"发现错误！请改正后重新校验。";
const char16_t kMsgAllCorrect[] = u"恭喜您！所有数据校验完成正确！";

namespace {

const char16_t kDuplicateSuffix[] = u"(重复)";

WideString DecimalText(int64_t v) {
  std::string s = std::to_string(v);
  return WideString(s.begin(), s.end());
}

}  // namespace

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
  groups_ = 0;
  anyRows_ = false;
  anySkipped_ = false;
  std::array<WideString, rcCount> captions{u"行号", u"", u"", u""};
  if (options.HasTitle) {
    captions[rcName] = u"姓名";
    captions[rcIdCard] = u"身份证号码";
    captions[rcMobile] = u"手机号码";
  }
  listener.ResetList(captions);
  for (const std::string& path : files) CheckFile(path, options, listener);
  listener.RowsDone(anyRows_);
  // A file refused for its row count was not checked: the run must not end
  // by calling every record correct.
  const bool errors = anyRows_ || anySkipped_;
  listener.ShowMessage(errors ? kMsgErrorsFound : kMsgAllCorrect);
  return errors ? roErrorsFound : roAllCorrect;
}

void TVerificationRun::CheckFile(const std::string& path, const TCheckOptions& options,
                                 TRunListener& listener) {
  std::unique_ptr<TWorkbookAccess> book;
  try {
    book = opener_(path);
  } catch (const EWorkbookFileError&) {
    throw;
  } catch (const std::exception& e) {
    // The error names the file, as the file's group does.
    throw EWorkbookFileError(FileNameOnly(path), e.what());
  }
  const uint32_t lastRow = book->LastRow();
  // Unsigned on purpose: a negative limit admits every file.
  if (lastRow > static_cast<uint32_t>(options.MaxRow)) {
    book.reset();
    anySkipped_ = true;
    ++stats_.FilesRefused;
    listener.ShowMessage(Utf8ToWide(path) + u"\r\n此文件数据超过规定行数，请改正后再校验。\r\n规定行数为：" +
                         DecimalText(options.MaxRow));
    return;
  }
  const int64_t first = options.HasTitle ? 1 : 0;
  const size_t dataRows = int64_t(lastRow) >= first ? size_t(int64_t(lastRow) - first + 1) : 0;
  TSeenValues ids(dataRows), mobiles(dataRows);
  int group = -1;
  int rowInGroup = 0;
  struct TRowValues {
    WideString name, id, mobile;
  };
  // Listed duplicates, whose first occurrence is looked up once the file is done.
  TFirstRows idRows, mobileRows;
  std::vector<TDuplicate> duplicates;
  WideString key;
  auto repeated = [&](TFirstRows& rows, const WideString& value) {
    key.assign(value);
    FoldCaseInPlace(key.data(), key.size());
    return &*rows.try_emplace(key, 0).first;
  };
  auto checkRow = [&](int64_t r, TRowValues& v) {
    bool mobileOk = IsMobileValid(v.mobile);
    bool idOk = IsIdCardValid(v.id);
    bool nameOk = IsNameValid(v.name);
    if (ids.CheckAndAdd(v.id)) {
      duplicates.push_back({rowInGroup, rcIdCard, repeated(idRows, v.id)});
      v.id += kDuplicateSuffix;
      idOk = false;
    }
    if (mobiles.CheckAndAdd(v.mobile)) {
      duplicates.push_back({rowInGroup, rcMobile, repeated(mobileRows, v.mobile)});
      v.mobile += kDuplicateSuffix;
      mobileOk = false;
    }
    if (mobileOk && idOk && nameOk) return;

    if (group < 0) {
      group = groups_++;
      groupPaths_.push_back(path);
      listener.AddGroup(group, Utf8ToWide(FileNameOnly(path)));
    }
    TListedRow item;
    item.Group = group;
    item.Row = rowInGroup++;
    item.Caption = DecimalText(r + 1);
    item.Name = std::move(v.name);
    item.IdCard = std::move(v.id);
    item.Mobile = std::move(v.mobile);
    item.Failed[rcName] = !nameOk;
    item.Failed[rcIdCard] = !idOk;
    item.Failed[rcMobile] = !mobileOk;
    for (int c = rcName; c < rcCount; ++c)
      if (item.Failed[c]) flags_.insert(FlagKey(item.Group, item.Row, c));
    anyRows_ = true;
    ++stats_.RowsListed;
    listener.AddRow(item);
  };

  // Rows are read in small batches and the seen-value slots of a batch are
  // requested from memory before the first of its rows is tested: with a
  // million rows the sets are far larger than the caches, and waiting for
  // each slot in turn would cost more than the rest of the row's work. The
  // rows are still tested strictly in order.
  constexpr int64_t kBatch = 32;
  TRowValues batch[kBatch];
  for (int64_t batchStart = first; batchStart <= int64_t(lastRow); batchStart += kBatch) {
    const int64_t batchEnd = std::min<int64_t>(batchStart + kBatch, int64_t(lastRow) + 1);
    for (int64_t r = batchStart; r < batchEnd; ++r) {
      const int32_t row = int32_t(r);
      TRowValues& v = batch[r - batchStart];
      book->ReadAsString(options.UserNameCol, row, v.name);
      book->ReadAsString(options.IdCardCol, row, v.id);
      TrimInPlace(v.id);
      UpperAsciiInPlace(v.id);
      book->ReadAsString(options.MobileCol, row, v.mobile);
      TrimInPlace(v.mobile);
      ids.Prefetch(v.id);
      mobiles.Prefetch(v.mobile);
    }
    for (int64_t r = batchStart; r < batchEnd; ++r) checkRow(r, batch[r - batchStart]);
    stats_.RowsExamined += batchEnd - batchStart;
  }
  if (!duplicates.empty()) FindFirstOccurrences(*book, options, first, group, idRows, mobileRows, duplicates);
  ++stats_.FilesChecked;
}

// A second pass over the ID and mobile columns, only for a file with listed
// duplicates: the seen-value sets keep no row numbers, so the rows where the
// repeated values first appeared are found by reading the rows again until
// each has been met.
void TVerificationRun::FindFirstOccurrences(const TWorkbookAccess& book, const TCheckOptions& options,
                                            int64_t first, int group, TFirstRows& idRows, TFirstRows& mobileRows,
                                            const std::vector<TDuplicate>& duplicates) {
  size_t missing = idRows.size() + mobileRows.size();
  WideString text;
  auto visit = [&](TFirstRows& rows, int64_t r) {
    auto it = rows.find(text);
    if (it != rows.end() && it->second == 0) {
      it->second = int32_t(r + 1);
      --missing;
    }
  };
  for (int64_t r = first; r <= int64_t(book.LastRow()) && missing > 0; ++r) {
    if (!idRows.empty()) {
      book.ReadAsString(options.IdCardCol, int32_t(r), text);
      TrimInPlace(text);
      UpperAsciiInPlace(text);
      FoldCaseInPlace(text.data(), text.size());
      visit(idRows, r);
    }
    if (!mobileRows.empty()) {
      book.ReadAsString(options.MobileCol, int32_t(r), text);
      TrimInPlace(text);
      FoldCaseInPlace(text.data(), text.size());
      visit(mobileRows, r);
    }
  }
  for (const TDuplicate& d : duplicates)
    if (d.value->second > 0) firstRows_[FlagKey(group, d.row, d.column)] = d.value->second;
}
