#include "app/seen_values.h"

#include <algorithm>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/record_rules.h"
#include "workbook/types.h"

namespace {

// Spreads a code over the table (Fibonacci hashing).
inline uint64_t MixCode(uint64_t code) { return code * 0x9E3779B97F4A7C15ull; }

// The table's slot for a spread code: the high bits scaled to the table's
// size, so a table need not be a power of two and can be sized to what it
// will hold.
inline size_t HomeSlot(uint64_t mixed, size_t slotCount) {
  return size_t((static_cast<unsigned __int128>(mixed) * slotCount) >> 64);
}

#if defined(__SSE2__)
// The number written by eight UTF-16 decimal digits at p, or false when any
// of them is not one. The digits are paired (10a + b), the pairs paired
// again (100ab + cd), and the two halves joined.
inline bool EightDigits(const char16_t* p, uint64_t& value) {
  const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i d = _mm_sub_epi16(raw, _mm_set1_epi16('0'));
  // Below '0' wraps to a large number: anything above 9 is no digit.
  if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(d, _mm_set1_epi16(9)), _mm_setzero_si128())) != 0xFFFF)
    return false;
  const __m128i pairs = _mm_madd_epi16(d, _mm_setr_epi16(10, 1, 10, 1, 10, 1, 10, 1));
  const __m128i quads = _mm_madd_epi16(_mm_packs_epi32(pairs, pairs), _mm_setr_epi16(100, 1, 100, 1, 0, 0, 0, 0));
  const uint32_t hi = static_cast<uint32_t>(_mm_cvtsi128_si32(quads));
  const uint32_t lo = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(quads, 4)));
  value = uint64_t{hi} * 10000 + lo;
  return true;
}
#endif

}  // namespace

// The number of a digit string whose last character may also be 'X' or 'x'
// (the ID check character): the leading digits in base 10, then the last
// character in base 11. For a given length it names exactly one folded text.
// False for any other text.
bool TSeenValues::CodeOf(std::u16string_view s, uint64_t& code) {
  if (s.empty() || s.size() > kMaxCoded) return false;
  uint64_t v = 0;
  const size_t last = s.size() - 1;
  size_t i = 0;
#if defined(__SSE2__)
  // ID and mobile numbers: eight digits at a time.
  for (uint64_t eight; i + 8 <= last; i += 8) {
    if (!EightDigits(s.data() + i, eight)) return false;
    v = v * 100000000 + eight;
  }
#endif
  for (; i < last; ++i) {
    const unsigned d = unsigned(s[i]) - u'0';
    if (d > 9) return false;
    v = v * 10 + d;
  }
  unsigned d = unsigned(s[last]) - u'0';
  if (d > 9) {
    if (s[last] != u'X' && s[last] != u'x') return false;
    d = 10;
  }
  code = v * 11 + d;
  return true;
}

TSeenValues::TSeenValues() = default;

TSeenValues::TSeenValues(size_t expected) : expected_(expected) {}

void TSeenValues::TCodeSet::Rehash(size_t slotCount) {
  if (slotCount > MaxSlotsWithRows) {
    keepRows = false;
    std::vector<uint32_t>().swap(rows);
  }
  std::vector<uint64_t> grown(slotCount, 0);
  std::vector<uint32_t> grownRows(keepRows ? slotCount : 0);
  for (size_t k = 0; k < slots.size(); ++k) {
    const uint64_t s = slots[k];
    if (s == 0) continue;
    size_t i = HomeSlot(MixCode(s - 1), slotCount);
    while (grown[i] != 0) i = i + 1 == slotCount ? 0 : i + 1;
    grown[i] = s;
    if (keepRows) grownRows[i] = rows[k];
  }
  slots.swap(grown);
  rows.swap(grownRows);
}

bool TSeenValues::TCodeSet::CheckAndAdd(uint64_t code, uint32_t row, uint32_t& first) {
  const uint64_t stored = code + 1;
  // At most three quarters full: probes stay short.
  if ((count + 1) * 4 > slots.size() * 3) Rehash(slots.empty() ? 256 : slots.size() * 2);
  const size_t n = slots.size();
  for (size_t i = HomeSlot(MixCode(code), n);; i = i + 1 == n ? 0 : i + 1) {
    if (slots[i] == stored) {
      first = keepRows ? rows[i] : 0;
      return true;
    }
    if (slots[i] == 0) {
      slots[i] = stored;
      if (keepRows) rows[i] = row;
      ++count;
      return false;
    }
  }
}

void TSeenValues::TCodeSet::Prefetch(uint64_t code) const {
  if (slots.empty()) return;
  __builtin_prefetch(slots.data() + HomeSlot(MixCode(code), slots.size()));
}

void TSeenValues::Prefetch(std::u16string_view value) const {
  uint64_t code;
  if (CodeOf(value, code)) PrefetchCode(code, value.size());
}

void TSeenValues::PrefetchCode(uint64_t code, size_t length) const { coded_[length].Prefetch(code); }

bool TSeenValues::CheckAndAddCode(uint64_t code, size_t length, uint32_t row, uint32_t* first) {
  uint32_t unused;
  uint32_t& firstRow = first ? *first : unused;
  firstRow = 0;
  TCodeSet& set = coded_[length];
  // The first number set to outgrow its first table is given room for
  // every announced value (at most three quarters full); later ones double
  // as usual.
  if (expected_ > 0 && set.count >= 128) {
    const size_t slotCount = std::min(expected_, size_t(1) << 30) / 3 * 4 + 4;
    if (slotCount > set.slots.size()) set.Rehash(slotCount);
    expected_ = 0;
  }
  return set.CheckAndAdd(code, row, firstRow);
}

bool TSeenValues::CheckAndAdd(std::u16string_view value, uint32_t row, uint32_t* first) {
  uint32_t unused;
  uint32_t& firstRow = first ? *first : unused;
  firstRow = 0;
  if (value.empty()) return false;
  uint64_t code;
  if (CodeOf(value, code)) return CheckAndAddCode(code, value.size(), row, first);
  folded_.assign(value.begin(), value.end());
  FoldCaseInPlace(folded_.data(), folded_.size());
  return CheckAndAddText(std::u16string_view(folded_.data(), folded_.size()), row, firstRow);
}

bool TSeenValues::CheckAndAddText(std::u16string_view key, uint32_t row, uint32_t& first) {
  const uint64_t hash = std::hash<std::u16string_view>{}(key);
  // A slot holds the entry number + 1 and the upper half of the hash, so
  // most mismatches are settled without touching the entry.
  const uint64_t tag = hash & 0xFFFFFFFF00000000ull;
  if ((entries_.size() + 1) * 2 > slots_.size()) GrowTexts();
  const size_t mask = slots_.size() - 1;
  for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
    const uint64_t slot = slots_[i];
    if (slot == 0) {
      if (keys_.size() + key.size() > UINT32_MAX || entries_.size() >= UINT32_MAX - 1)
        throw EXLSError("Too many distinct values to compare for duplicates");
      entries_.push_back({uint32_t(keys_.size()), uint32_t(key.size()), row});
      keys_.insert(keys_.end(), key.begin(), key.end());
      slots_[i] = tag | entries_.size();
      return false;
    }
    if ((slot & 0xFFFFFFFF00000000ull) != tag) continue;
    const TEntry& e = entries_[(slot & 0xFFFFFFFFu) - 1];
    if (std::u16string_view(keys_.data() + e.offset, e.length) == key) {
      first = slots_.size() <= MaxSlotsWithRows ? e.row : 0;
      return true;
    }
  }
}

void TSeenValues::GrowTexts() {
  std::vector<uint64_t> slots(slots_.empty() ? 256 : slots_.size() * 2, 0);
  const size_t mask = slots.size() - 1;
  for (size_t n = 0; n < entries_.size(); ++n) {
    const TEntry& e = entries_[n];
    const uint64_t hash = std::hash<std::u16string_view>{}(std::u16string_view(keys_.data() + e.offset, e.length));
    size_t i = size_t(hash) & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = (hash & 0xFFFFFFFF00000000ull) | (n + 1);
  }
  slots_.swap(slots);
}
