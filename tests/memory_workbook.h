// Workbooks built in memory for the tests of the verification run and the
// submission files.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/workbook_access.h"
#include "workbook/unicode.h"

class TMemoryBook {
 public:
  TMemoryBook() = default;
  // Rows of UTF-8 cell texts from row 0, columns from 0; an empty text is no cell.
  explicit TMemoryBook(std::vector<std::vector<std::string>> rows) : rows_(std::move(rows)) {
    lastRow_ = rows_.empty() ? 0 : uint32_t(rows_.size() - 1);
    for (const auto& r : rows_) lastCol_ = std::max<uint32_t>(lastCol_, r.empty() ? 0 : uint32_t(r.size() - 1));
  }
  void SetLastRow(uint32_t row) { lastRow_ = row; }

  std::unique_ptr<TWorkbookAccess> Open() const {
    struct Access : TWorkbookAccess {
      const TMemoryBook* book;
      uint32_t LastRow() const override { return book->lastRow_; }
      uint32_t LastCol() const override { return book->lastCol_; }
      WideString GetAsString(int32_t col, int32_t row) const override {
        if (col < 0 || row < 0 || size_t(row) >= book->rows_.size()) return {};
        const auto& r = book->rows_[size_t(row)];
        return size_t(col) < r.size() ? Utf8ToWide(r[size_t(col)]) : WideString();
      }
    };
    auto a = std::make_unique<Access>();
    a->book = this;
    return a;
  }

 private:
  std::vector<std::vector<std::string>> rows_;
  uint32_t lastRow_ = 0;
  uint32_t lastCol_ = 0;
};
