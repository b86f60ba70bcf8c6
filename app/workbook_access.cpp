#include "app/workbook_access.h"

#include <new>
#include <string_view>
#include <system_error>

#include "app/plain_row.h"
#include "app/record_rules.h"
#include "app/seen_values.h"
#include "app/verification_run.h"
#include "workbook/unicode.h"
#include "workbook/workbook.h"

namespace {

// The code of a text as the examiner codes it (trimmed, then
// TSeenValues::CodeOf): 1 with code and length, 0 when nothing is left after
// trimming, -1 for any other text.
int TextCode(std::u16string_view s, uint64_t& code, size_t& length) {
  // Length is that of the trimmed text and is written only when the result is 1; callers must not
  // use it otherwise.
  const std::u16string_view t = TrimmedView(s);
  if (t.empty()) return 0;
  if (!TSeenValues::CodeOf(t, code)) return -1;
  length = t.size();
  return 1;
}

// The sheet a check reads: the first visible worksheet. A workbook whose
// worksheets are all hidden, or that holds none (only chart sheets, macro
// sheets or modules), has no data rows a user could see; calling its rows
// correct would check nothing.
const TSheet* CheckedSheet(const RAZEDuveVavedAR4& book) {
  const int i = book.FirstVisibleWorksheet();
  if (i >= 0) return book.Sheet(i);
  if (!book.FNoSheetInFile)
    for (int k = 0; k < book.Sheets().Count(); ++k)
      if (book.Sheet(k)->FWorksheetType == wtSheet && !book.Sheet(k)->FDialog)
        throw EXLSError("The workbook holds no visible worksheet: every worksheet is hidden.");
  throw EXLSError("The workbook holds no worksheet.");
}

// The checked sheet of a workbook component that the access owns.
class TModelWorkbookAccess : public TWorkbookAccess {
 public:
  explicit TModelWorkbookAccess(std::unique_ptr<RAZEDuveVavedAR4> book)
      : book_(std::move(book)), sheet_(CheckedSheet(*book_)) {}
  uint32_t LastRow() const override { return sheet_->LastRow(); }
  uint32_t LastCol() const override { return sheet_->LastCol(); }
  WideString CheckedSheetName() const override { return sheet_->FTabIndex == 0 ? WideString() : sheet_->Name(); }
  WideString SheetName() const override { return sheet_->Name(); }
  std::vector<WideString> OtherFilledSheets() const override {
    std::vector<WideString> names;
    for (int k = 0; k < book_->Sheets().Count(); ++k) {
      const TSheet* s = book_->Sheet(k);
      if (s != sheet_ && s->IsVisibleWorksheet() && s->HoldsValues()) names.push_back(s->Name());
    }
    return names;
  }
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
    char16_t units[kCellTextUnits];
    std::u16string_view text;
    if (!ReadCellText(*sheet_, col, row, units, text)) return -1;
    return TextCode(text, code, length);
  }
  bool ReadPlainRowShared(const TCheckColumns& columns, int32_t row, TPlainRow& out) const override {
    return ReadPlainRow(*sheet_, columns, row, out);
  }
  bool FirstFormulaWithoutResult(const TCheckColumns& columns, int64_t first, int32_t& col,
                                 int32_t& row) const override {
    bool found = false;
    for (const uint64_t place : sheet_->FormulasWithoutResult()) {
      const int64_t r = int64_t(place >> 32), c = int64_t(place & 0xFFFFFFFFu);
      if (r < first || (c != columns.UserNameCol && c != columns.IdCardCol && c != columns.MobileCol)) continue;
      if (found && (r > row || (r == row && c >= col))) continue;
      // Written again since: no longer such a formula.
      const TFormulaData* f = sheet_->GetFormula(c, r);
      if (!f || !f->NoResult) continue;
      col = int32_t(c);
      row = int32_t(r);
      found = true;
    }
    return found;
  }

 private:
  std::unique_ptr<RAZEDuveVavedAR4> book_;
  const TSheet* sheet_;
};

}  // namespace

EWorkbookFileError EWorkbookFileError::Of(const std::string& file_name, const std::exception& e) {
  // Memory ran out: no block, or no stack for a thread.
  const auto* sys = dynamic_cast<const std::system_error*>(&e);
  if (dynamic_cast<const std::bad_alloc*>(&e) ||
      (sys && (sys->code() == std::errc::resource_unavailable_try_again || sys->code() == std::errc::not_enough_memory)))
    return EWorkbookFileError("Not enough memory to read " + file_name + ".", "Not enough memory.", true);
  return EWorkbookFileError(file_name, e.what());
}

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
    book->RowFeed = nullptr;
    return WrapWorkbook(std::move(book));
  } catch (const std::exception& e) {
    throw EWorkbookFileError::Of(FileNameOnly(path), e);
  }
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
    book->RowFeed = nullptr;
    // A password typed for this file is tried first on the next ones.
    if (!book->Password.empty()) last_ = book->Password;
    return WrapWorkbook(std::move(book));
  } catch (const std::exception& e) {
    throw EWorkbookFileError::Of(FileNameOnly(path), e);
  }
}
