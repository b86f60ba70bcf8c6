// Workbooks built in memory through the workbook model, for the tests of the
// verification run and the submission files.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/workbook_access.h"
#include "workbook/unicode.h"
#include "workbook/workbook.h"

class TMemoryBook {
 public:
  // A cell: UTF-8 text (empty: no cell) or a number.
  struct Cell {
    std::variant<std::string, double> value;
    Cell(const char* s) : value(std::string(s ? s : "")) {}
    Cell(std::string s) : value(std::move(s)) {}
    Cell(double d) : value(d) {}
  };

  using Rows = std::vector<std::vector<Cell>>;

  TMemoryBook() = default;
  // Rows from row 0, cells from column 0. The last row and column cover the
  // cells, as a reader's dimensions would.
  explicit TMemoryBook(std::vector<std::vector<Cell>> rows) : rows_(std::move(rows)) {
    lastRow_ = rows_.empty() ? 0 : uint32_t(rows_.size() - 1);
    for (const auto& r : rows_) lastCol_ = std::max<uint32_t>(lastCol_, r.empty() ? 0 : uint32_t(r.size() - 1));
  }
  void SetLastRow(uint32_t row) { lastRow_ = row; }

  // A fresh workbook component holding the rows in sheet 0.
  std::unique_ptr<TWorkbookAccess> Open() const {
    auto book = std::make_unique<RAZEDuveVavedAR4>();
    TSheet* sheet = book->Sheet(0);
    for (size_t r = 0; r < rows_.size(); ++r)
      for (size_t c = 0; c < rows_[r].size(); ++c) {
        const auto& v = rows_[r][c].value;
        if (const double* d = std::get_if<double>(&v))
          sheet->IntWriteNumber(int64_t(c), int64_t(r), 15, *d);
        else if (const auto& s = std::get<std::string>(v); !s.empty())
          sheet->IntWriteSSTString(int64_t(c), int64_t(r), 15, Utf8ToWide(s));
      }
    sheet->SetLastCol(lastCol_);
    sheet->SetLastRow(lastRow_);
    return WrapWorkbook(std::move(book));
  }

 private:
  std::vector<std::vector<Cell>> rows_;
  uint32_t lastRow_ = 0;
  uint32_t lastCol_ = 0;
};
