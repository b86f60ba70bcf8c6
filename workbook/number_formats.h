// Number formats: the built-in ids 0..58 and the FORMAT records / numFmt
// elements of a workbook.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "workbook/types.h"

// 16-bit hash of a format text: rotate left 5, XOR each byte of the UTF-16 text.
uint16_t NumberFormatHash(std::u16string_view text);

class TNumberFormat {
 public:
  uint16_t FHash = 0;
  WideString FValue;
  int FIndexId = 0;
  int FUsageCount = 0;  // -1: a built-in format no format uses yet
  bool IsDefault() const { return FUsageCount < 0; }
};

class TNumberFormats {
 public:
  static constexpr int kBuiltInCount = 59;

  int Count() const { return static_cast<int>(items_.size()); }
  TNumberFormat* Item(int pos) const { return items_.at(pos).get(); }
  // Look-up by id; an absent id raises the list's index error.
  TNumberFormat* GetItems(int id) const;
  // Look-up by id; nullptr when absent.
  TNumberFormat* FindId(int id) const;
  // Adds text: an equal text gains a use, else a new entry gets id FCurrentId + 1. Returns the id.
  int Add(const WideString& text);
  // A format read from a file with its own id (FORMAT record): replaces the
  // text of an existing id, else inserts keeping the ids ascending.
  TNumberFormat* AddSorted(const WideString& text, int id);
  // Excel 2007 numFmt: built-in ids 0-4, 9-22, 37-40, 45-49 keep their text;
  // any other id is appended with usage 1.
  void AddSortedEx12(const WideString& text, int id);
  // One use more/less of an id (ids of 59 and above must exist, else "Can not find number format# %d").
  void AddUsage(int id);
  void ReleaseUsage(int id);
  void SetDefault();
  void Clear();

  int FCurrentId = 0;
  bool FSorted = true;

 private:
  std::vector<std::unique_ptr<TNumberFormat>> items_;
};
