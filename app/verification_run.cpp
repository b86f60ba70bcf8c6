#include "app/verification_run.h"

#include <string_view>

#include "app/record_rules.h"
#include "workbook/unicode.h"

const char16_t kMsgErrorsFound[] = u"发现错误！请改正后重新校验。";
const char16_t kMsgAllCorrect[] = u"恭喜您！所有数据校验完成正确！";

namespace {

const char16_t kDuplicateSuffix[] = u"(重复)";

WideString DecimalText(int64_t v) {
  std::string s = std::to_string(v);
  return WideString(s.begin(), s.end());
}

// Values seen so far in one file, compared without regard to letter case.
// Empty values take no part: an optional field left empty twice is no
// duplicate. The folded keys live in one buffer and an open-addressing table
// of entry numbers finds them, so a file of a million rows costs a few large
// allocations rather than two per row.
class TSeenValues {
 public:
  // True when the value was seen before; otherwise records it.
  bool CheckAndAdd(const WideString& value) {
    if (value.empty()) return false;
    const WideString key = FoldCase(value);
    const uint64_t hash = std::hash<std::u16string_view>{}(key);
    // A slot holds the entry number + 1 and the upper half of the hash, so
    // most mismatches are settled without touching the entry.
    const uint64_t tag = hash & 0xFFFFFFFF00000000ull;
    if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
      const uint64_t slot = slots_[i];
      if (slot == 0) {
        entries_.push_back({keys_.size(), key.size()});
        keys_.append(key);
        slots_[i] = tag | entries_.size();
        return false;
      }
      if ((slot & 0xFFFFFFFF00000000ull) != tag) continue;
      const TEntry& e = entries_[(slot & 0xFFFFFFFFu) - 1];
      if (std::u16string_view(keys_).substr(e.offset, e.length) == key) return true;
    }
  }

 private:
  struct TEntry {
    size_t offset;
    size_t length;
  };
  void Grow() {
    std::vector<uint64_t> slots(slots_.empty() ? 1024 : slots_.size() * 2, 0);
    const size_t mask = slots.size() - 1;
    for (size_t n = 0; n < entries_.size(); ++n) {
      const TEntry& e = entries_[n];
      const uint64_t hash = std::hash<std::u16string_view>{}(std::u16string_view(keys_).substr(e.offset, e.length));
      size_t i = size_t(hash) & mask;
      while (slots[i] != 0) i = (i + 1) & mask;
      slots[i] = (hash & 0xFFFFFFFF00000000ull) | (n + 1);
    }
    slots_.swap(slots);
  }

  std::u16string keys_;
  std::vector<TEntry> entries_;
  std::vector<uint64_t> slots_;  // 0 = free
};

}  // namespace

std::string FileNameOnly(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

uint64_t TVerificationRun::FlagKey(int group, int row, int column) {
  return (uint64_t(uint32_t(group)) << 34) | (uint64_t(uint32_t(row)) << 2) | uint64_t(column & 3);
}

bool TVerificationRun::IsFlagged(int group, int row, int column) const {
  if (group < 0 || row < 0 || column < 0 || column >= rcCount) return false;
  return flags_.count(FlagKey(group, row, column)) != 0;
}

TRunOutcome TVerificationRun::Run(const std::vector<std::string>& files, const TCheckOptions& options,
                                  TRunListener& listener) {
  flags_.clear();
  groups_ = 0;
  anyRows_ = false;
  std::array<WideString, rcCount> captions{u"行号", u"", u"", u""};
  if (options.HasTitle) {
    captions[rcName] = u"姓名";
    captions[rcIdCard] = u"身份证号码";
    captions[rcMobile] = u"手机号码";
  }
  listener.ResetList(captions);
  for (const std::string& path : files) CheckFile(path, options, listener);
  listener.RowsDone(anyRows_);
  listener.ShowMessage(anyRows_ ? kMsgErrorsFound : kMsgAllCorrect);
  return anyRows_ ? roErrorsFound : roAllCorrect;
}

void TVerificationRun::CheckFile(const std::string& path, const TCheckOptions& options,
                                 TRunListener& listener) {
  std::unique_ptr<TWorkbookAccess> book = opener_(path);
  const uint32_t lastRow = book->LastRow();
  // Unsigned on purpose: a negative limit admits every file.
  if (lastRow > static_cast<uint32_t>(options.MaxRow)) {
    book.reset();
    listener.ShowMessage(Utf8ToWide(path) + u"\r\n此文件数据超过规定行数，请改正后再校验。\r\n规定行数为：" +
                         DecimalText(options.MaxRow));
    return;
  }
  const int64_t first = options.HasTitle ? 1 : 0;
  TSeenValues ids, mobiles;
  int group = -1;
  int rowInGroup = 0;
  for (int64_t r = first; r <= int64_t(lastRow); ++r) {
    const int32_t row = int32_t(r);
    WideString name = book->GetAsString(options.UserNameCol, row);
    WideString id = UpperAscii(TrimText(book->GetAsString(options.IdCardCol, row)));
    WideString mobile = TrimText(book->GetAsString(options.MobileCol, row));

    bool mobileOk = IsMobileValid(mobile);
    bool idOk = IsIdCardValid(id);
    bool nameOk = IsNameValid(name);
    if (ids.CheckAndAdd(id)) {
      id += kDuplicateSuffix;
      idOk = false;
    }
    if (mobiles.CheckAndAdd(mobile)) {
      mobile += kDuplicateSuffix;
      mobileOk = false;
    }
    if (mobileOk && idOk && nameOk) continue;

    if (group < 0) {
      group = groups_++;
      listener.AddGroup(group, Utf8ToWide(FileNameOnly(path)));
    }
    TListedRow item;
    item.Group = group;
    item.Row = rowInGroup++;
    item.Caption = DecimalText(r + 1);
    item.Name = std::move(name);
    item.IdCard = std::move(id);
    item.Mobile = std::move(mobile);
    item.Failed[rcName] = !nameOk;
    item.Failed[rcIdCard] = !idOk;
    item.Failed[rcMobile] = !mobileOk;
    for (int c = rcName; c < rcCount; ++c)
      if (item.Failed[c]) flags_.insert(FlagKey(item.Group, item.Row, c));
    anyRows_ = true;
    listener.AddRow(item);
  }
}
