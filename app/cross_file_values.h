// The IDs and mobile numbers of the files a run has checked so far, for the
// test across files (DuplicatesAcrossFiles=1, check --across-files): the same
// person sent by two units. Each value keeps the file and the 1-based row
// where it first appeared; a later file's repeat of it names them.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "workbook/types.h"

class TCrossFileValues {
 public:
  // Where a value appeared first: its file (as the run numbers its files)
  // and its 1-based row.
  struct TPlace {
    uint32_t File = 0;
    uint32_t Row = 0;
  };

  // The values added from now on are file `file`'s.
  void BeginFile(uint32_t file) { file_ = file; }

  // The first place of a value of column `column` (0: ID, 1: mobile), or
  // null. key: the value as the duplicate test compares it (trimmed, case
  // folded; for the stricter checks cleaned).
  const TPlace* Find(int column, std::u16string_view key) const;
  // Records a value of the current file unless it was seen before.
  void Add(int column, std::u16string_view key, uint32_t row);

  void Clear();

 private:
  // Digit strings (nearly every value) are kept by their code and length,
  // anything else by its text.
  struct TCodeKey {
    uint64_t code;
    uint32_t length;
    bool operator==(const TCodeKey&) const = default;
  };
  struct TCodeHash {
    size_t operator()(const TCodeKey& k) const { return size_t((k.code + k.length) * 0x9E3779B97F4A7C15ull); }
  };
  std::unordered_map<TCodeKey, TPlace, TCodeHash> coded_[2];
  std::unordered_map<WideString, TPlace> texts_[2];
  uint32_t file_ = 0;
};
