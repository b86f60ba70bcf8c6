// The examination of one file's data rows: the three record rules and the
// two duplicate tests, row after row in sheet order. A failing row becomes an
// outcome that the verification run lists.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "app/record_rules.h"
#include "app/seen_values.h"
#include "workbook/types.h"

struct TCheckColumns {
  int32_t UserNameCol = 0;
  int32_t IdCardCol = 0;
  int32_t MobileCol = 0;
};

// Appended to a listed ID or mobile number that repeats an earlier row's.
inline constexpr char16_t kDuplicateSuffix[] = u"(重复)";
inline constexpr size_t kDuplicateSuffixLength = sizeof(kDuplicateSuffix) / sizeof(char16_t) - 1;

// One failing row: the texts as listed and which fields failed.
struct TRowOutcome {
  int64_t Row = 0;
  WideString Name;    // as read, not trimmed
  WideString IdCard;  // trimmed, upper-cased, with the duplicate suffix if any
  WideString Mobile;  // trimmed, with the duplicate suffix if any
  bool NameOk = true, IdOk = true, MobileOk = true;
  bool IdRepeated = false, MobileRepeated = false;  // the suffix was appended
  // For a repeated value: the 1-based row of its first occurrence, or 0 when
  // the examiner did not keep it (the run then looks it up).
  uint32_t IdFirstRow = 0, MobileFirstRow = 0;
};

class TRowExaminer {
 public:
  // first: the first data row; expected: how many rows may come (a hint).
  TRowExaminer(const TCheckColumns& columns, int64_t first, size_t expected)
      : columns_(columns), next_(first), ids_(expected), mobiles_(expected) {}

  // The next row to examine: the rows before it are done.
  int64_t Next() const { return next_; }

  // Examines the rows from Next() up to `to` (exclusive). read(col, row, out)
  // puts a cell's text into out; emit(outcome) takes each failing row. An
  // error raised by read passes through; Next() then names the first row not
  // done.
  template <class Read, class Emit>
  void Examine(int64_t to, Read&& read, Emit&& emit) {
    // Rows are read in small batches and the seen-value slots of a batch are
    // requested from memory before the first of its rows is tested: with a
    // million rows the sets are far larger than the caches, and waiting for
    // each slot in turn would cost more than the rest of the row's work. The
    // rows are still tested strictly in order.
    while (next_ < to) {
      const int64_t batchStart = next_;
      const int64_t batchEnd = std::min<int64_t>(batchStart + kBatch, to);
      for (int64_t r = batchStart; r < batchEnd; ++r) {
        const int32_t row = int32_t(r);
        TRowOutcome& v = batch_[r - batchStart];
        v.Name.clear();
        v.IdCard.clear();
        v.Mobile.clear();
        read(columns_.UserNameCol, row, v.Name);
        read(columns_.IdCardCol, row, v.IdCard);
        TrimInPlace(v.IdCard);
        UpperAsciiInPlace(v.IdCard);
        read(columns_.MobileCol, row, v.Mobile);
        TrimInPlace(v.Mobile);
        ids_.Prefetch(v.IdCard);
        mobiles_.Prefetch(v.Mobile);
      }
      for (int64_t r = batchStart; r < batchEnd; ++r) {
        TRowOutcome& v = batch_[r - batchStart];
        v.Row = r;
        const bool failed = ExamineRow(v);
        next_ = r + 1;
        if (failed) emit(v);
      }
    }
  }

 private:
  static constexpr int64_t kBatch = 32;
  // True when the row fails.
  bool ExamineRow(TRowOutcome& v);

  TCheckColumns columns_;
  int64_t next_;
  TSeenValues ids_, mobiles_;
  TRowOutcome batch_[kBatch];
};
