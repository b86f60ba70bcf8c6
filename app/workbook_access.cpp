#include "app/workbook_access.h"

#include <cstring>
#include <string_view>

#include "app/verification_run.h"
#include "workbook/unicode.h"
#include "workbook/workbook.h"

namespace {

// CodeOf's rules on the characters of a stored string: blanks and control
// characters trimmed at both ends, then up to 18 characters, all digits but
// the last, which may also be X or x.
template <class Char>
int DigitCode(const Char* s, size_t n, uint64_t& code, size_t& length) {
  size_t b = 0;
  while (n > b && s[n - 1] <= 32) --n;
  while (b < n && s[b] <= 32) ++b;
  if (b == n) return 0;
  if (n - b > 18) return -1;
  uint64_t v = 0;
  for (size_t i = b; i + 1 < n; ++i) {
    const unsigned d = unsigned(s[i]) - '0';
    if (d > 9) return -1;
    v = v * 10 + d;
  }
  unsigned d = unsigned(s[n - 1]) - '0';
  if (d > 9) {
    if (s[n - 1] != 'X' && s[n - 1] != 'x') return -1;
    d = 10;
  }
  code = v * 11 + d;
  length = n - b;
  return 1;
}

// A whole number from 0 to 10^15 - 1 is written as its digits (the general
// form), a digit string of its own.
int NumberCode(uint64_t n, uint64_t& code, size_t& length) {
  length = 1;
  for (uint64_t m = n; m >= 10; m /= 10) ++length;
  code = n / 10 * 11 + n % 10;
  return 1;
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
        if (!text) return -1;
        if (!wide) return DigitCode(text, n, code, length);
        // UTF-16 in the machine's order, as the text is appended; a long one
        // is left to the text.
        char16_t units[64];
        if (n > 64) return -1;
        std::memcpy(units, text, size_t{n} * 2);
        return DigitCode(units, n, code, length);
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
