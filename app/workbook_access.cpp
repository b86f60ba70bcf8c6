#include "app/workbook_access.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "app/plain_row.h"
#include "app/record_rules.h"
#include "app/seen_values.h"
#include "app/verification_run.h"
#include "workbook/unicode.h"
#include "workbook/workbook.h"

namespace {

// Stored texts longer than this are read in full instead of coded here.
constexpr size_t kMaxCodedUnits = 64;

// The code of a text as the examiner codes it (trimmed, then
// TSeenValues::CodeOf): 1 with code and length, 0 when nothing is left after
// trimming, -1 for any other text.
int TextCode(std::u16string_view s, uint64_t& code, size_t& length) {
  const std::u16string_view t = TrimmedView(s);
  if (t.empty()) return 0;
  if (!TSeenValues::CodeOf(t, code)) return -1;
  length = t.size();
  return 1;
}

// A whole number from 0 to 10^15 - 1 is written as its digits (the general
// form).
int NumberCode(uint64_t n, uint64_t& code, size_t& length) {
  char16_t digits[16];
  char16_t* p = std::end(digits);
  do {
    *--p = char16_t(u'0' + n % 10);
    n /= 10;
  } while (n);
  return TextCode(std::u16string_view(p, size_t(std::end(digits) - p)), code, length);
}

// Sheet 0 of a workbook component that the access owns.
class TModelWorkbookAccess : public TWorkbookAccess {
 public:
  explicit TModelWorkbookAccess(std::unique_ptr<RAZEDuveVavedAR4> book)
      : book_(std::move(book)), sheet_(book_->Sheet(0)) {}
  uint32_t LastRow() const override { return sheet_->LastRow(); }
  uint32_t LastCol() const override { return sheet_->LastCol(); }
  WideString GetAsString(int32_t col, int32_t row) const override { return sheet_->GetAsString(col, row); }
  void ReadAsString(int32_t col, int32_t row, WideString& out) const override {
    out.clear();
    sheet_->AppendAsString(col, row, out);
  }
  // The shared read keeps no lookup cache: threads may read side by side.
  bool ConcurrentReads() const override { return true; }
  void ReadAsStringShared(int32_t col, int32_t row, WideString& out) const override {
    out.clear();
    sheet_->AppendAsStringShared(col, row, out);
  }
  void PrefetchCell(int32_t col, int32_t row, int step) const override { sheet_->PrefetchCellShared(col, row, step); }
  int ReadCodeShared(int32_t col, int32_t row, uint64_t& code, size_t& length) const override {
    const TCellRec* c = sheet_->FCells.FindShared(col, row);
    if (!c) return 0;
    switch (c->Kind) {
      case ctNone:
      case ctBlank:
      case ctNotUsed: return 0;
      case ctString: {
        if (c->Small == kStringPosition) return -1;
        uint32_t n;
        bool wide;
        const uint8_t* text = book_->SST().RawTextShared(c->V.Ref, n, wide);
        if (!text || n > kMaxCodedUnits) return -1;
        // Widened, or UTF-16 in the machine's order, as the text is appended.
        char16_t units[kMaxCodedUnits];
        if (wide)
          std::memcpy(units, text, size_t{n} * 2);
        else
          std::copy_n(text, n, units);
        return TextCode(std::u16string_view(units, n), code, length);
      }
      case ctFloat: {
        const double v = c->V.Num;
        if (!(v >= 0 && v < 1e15) || v != double(uint64_t(v))) return -1;
        return NumberCode(uint64_t(v), code, length);
      }
      case ctInteger:
        if (c->V.Int < 0) return -1;
        return NumberCode(uint64_t(c->V.Int), code, length);
      default: return -1;
    }
  }
  bool ReadPlainRowShared(const TCheckColumns& columns, int32_t row, TPlainRow& out) const override {
    return ReadPlainRow(*sheet_, columns, row, out);
  }

 private:
  std::unique_ptr<RAZEDuveVavedAR4> book_;
  const TSheet* sheet_;
};

}  // namespace

std::unique_ptr<TWorkbookAccess> WrapWorkbook(std::unique_ptr<RAZEDuveVavedAR4> book) {
  return std::make_unique<TModelWorkbookAccess>(std::move(book));
}

std::unique_ptr<TWorkbookAccess> OpenWorkbookFile(const std::string& path, const WideString& password,
                                                  TRowFeed* feed) {
  auto book = std::make_unique<RAZEDuveVavedAR4>();
  book->SetFilename(path);
  book->Password = password;
  book->RowFeed = feed;
  try {
    book->Read();
  } catch (const std::exception& e) {
    throw EWorkbookFileError(FileNameOnly(path), e.what());
  }
  book->RowFeed = nullptr;
  return WrapWorkbook(std::move(book));
}

std::unique_ptr<TWorkbookAccess> OpenWorkbookFile(const std::string& path) { return OpenWorkbookFile(path, {}); }

std::unique_ptr<TWorkbookAccess> TRunPasswords::Open(const std::string& path, TRowFeed* feed) {
  auto book = std::make_unique<RAZEDuveVavedAR4>();
  book->SetFilename(path);
  book->Password = last_;
  book->RowFeed = feed;
  if (prompt_)
    book->OnPassword = [&](const WideString&, bool wrong) { return prompt_(path, wrong); };
  try {
    book->Read();
  } catch (const std::exception& e) {
    throw EWorkbookFileError(FileNameOnly(path), e.what());
  }
  book->RowFeed = nullptr;
  // A password typed for this file is tried first on the next ones.
  if (!book->Password.empty()) last_ = book->Password;
  return WrapWorkbook(std::move(book));
}
