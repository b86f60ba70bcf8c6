// The values of one column seen so far in one file, for the duplicate test of
// the verification run. Comparison ignores letter case (the keys are folded
// with FoldCase). Empty values take no part: an optional field left empty
// twice is no duplicate.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

class TSeenValues {
 public:
  TSeenValues();
  // expected: how many values may come (the file's data rows). The number
  // set that fills first is sized for them at once, so a million rows are
  // not re-inserted over and over as the table doubles.
  explicit TSeenValues(size_t expected);
  // True when the value was seen before; otherwise records it. row: the
  // 1-based row the value stands in; first, when given, receives the row
  // recorded with the earlier occurrence, or 0 where the set keeps no rows.
  bool CheckAndAdd(std::u16string_view value, uint32_t row = 0, uint32_t* first = nullptr);
  // Asks the memory system for the table slot the value will be looked up
  // in, so that a later CheckAndAdd of it need not wait for it.
  void Prefetch(std::u16string_view value) const;

  // The same for a value given by its code (CodeOf) and length, as another
  // thread may have found it.
  static bool CodeOf(std::u16string_view value, uint64_t& code);
  bool CheckAndAddCode(uint64_t code, size_t length, uint32_t row = 0, uint32_t* first = nullptr);
  void PrefetchCode(uint64_t code, size_t length) const;

  // Rows are kept while a table has at most this many slots (tests lower it).
  static inline size_t MaxSlotsWithRows = size_t(1) << 17;

 private:
  // A set of 64-bit codes in an open-addressing table; 0 marks a free slot,
  // so a code is stored plus one. The row of each code's first occurrence
  // is kept beside it while the table is small (a file of up to some
  // hundred thousand rows); a larger table keeps none, for memory.
  struct TCodeSet {
    std::vector<uint64_t> slots;
    std::vector<uint32_t> rows;  // by slot, while kept
    bool keepRows = true;
    size_t count = 0;
    bool CheckAndAdd(uint64_t code, uint32_t row, uint32_t& first);
    void Rehash(size_t slotCount);
    void Prefetch(uint64_t code) const;
  };
  bool CheckAndAddText(std::u16string_view key, uint32_t row, uint32_t& first);
  void GrowTexts();

  // Resident IDs and mobile numbers are digit strings, an ID perhaps ending
  // in X: such a value of up to 18 characters becomes a number, kept in a set
  // of its own per length, 8 bytes per value and no text to compare.
  static constexpr size_t kMaxCoded = 18;
  TCodeSet coded_[kMaxCoded + 1];
  size_t expected_ = 0;  // values announced, until one number set has taken them

  // Any other value: the folded text in one buffer, found through a table of
  // entry numbers tagged with the upper half of the hash.
  struct TEntry {
    uint32_t offset;
    uint32_t length;
    uint32_t row;  // of the first occurrence
  };
  std::vector<char16_t> keys_;
  std::vector<TEntry> entries_;
  std::vector<uint64_t> slots_;  // 0 = free
  std::vector<char16_t> folded_;
};
