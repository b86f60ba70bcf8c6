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
  // True when the value was seen before; otherwise records it.
  bool CheckAndAdd(std::u16string_view value);
  // Asks the memory system for the table slot the value will be looked up
  // in, so that a later CheckAndAdd of it need not wait for it.
  void Prefetch(std::u16string_view value) const;

 private:
  // A set of 64-bit codes in an open-addressing table; 0 marks a free slot,
  // so a code is stored plus one.
  struct TCodeSet {
    std::vector<uint64_t> slots;
    size_t count = 0;
    bool CheckAndAdd(uint64_t code);
    void Rehash(size_t slotCount);
    void Prefetch(uint64_t code) const;
  };
  bool CheckAndAddText(std::u16string_view key);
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
  };
  std::vector<char16_t> keys_;
  std::vector<TEntry> entries_;
  std::vector<uint64_t> slots_;  // 0 = free
  std::vector<char16_t> folded_;
};
