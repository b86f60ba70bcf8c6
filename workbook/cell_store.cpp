/*
 * Stores a sheet's cells as sorted runs of records, one run per row, inside pooled chunks. A row
 * number selects a band and a slot; the slot gives the run's pool index, its cell count and its
 * capacity class. Insert keeps the run in column order and moves it to a larger one when full, and
 * emptied or outgrown runs go to free lists by class for reuse. Lookups, ForEach and the cursor
 * rely on that order. Formula cells refer by slot number to a separate table that recycles freed
 * slots.
 */
#include "workbook/cell_store.h"

#include <algorithm>
#include <cstring>

namespace {

// Run sizes by class. From class 2 on they double every two steps, so a growing row is copied few
// times. The last, 16384, equals the column count, so a run of the last class never needs to grow.
constexpr uint32_t kClassCap[28] = {1,    2,    3,    4,    6,    8,    12,   16,    24,   32,
                                    48,   64,   96,   128,  192,  256,  384,  512,   768,  1024,
                                    1536, 2048, 3072, 4096, 6144, 8192, 12288, 16384};
constexpr uint8_t kNoRun = 0xFF;
// The largest run a new row starts with (64 cells): the hint taken from the
// row before must not make every short row of a sparse sheet costly.
constexpr uint8_t kMaxHintClass = 11;

// The smallest capacity class holding n cells, at most kMaxHintClass.
uint8_t ClassFor(uint32_t n) {
  uint8_t c = 0;
  while (c < kMaxHintClass && kClassCap[c] < n) ++c;
  // 5 cells give class 4 (room for 6); 100 cells stop at class 11 (64); 0 gives class 0.
  return c;
}

}  // namespace

TCellStorage::TCellStorage() = default;
TCellStorage::~TCellStorage() = default;

// Returns null when the row's band does not exist, and does not cache that result. Being const
// does not make it read-only: it writes the mutable cache, which is why FindShared goes around it.
TCellStorage::TRowSlot* TCellStorage::RowSlot(uint32_t row) const {
  if (row == cache_row_) return cache_slot_;
  const auto& band = bands_[row >> kBandBits];
  if (!band) return nullptr;
  // Row 2050 is slot 2 of band 2: 2050 >> 10 is 2, and the low ten bits are 2.
  TRowSlot* s = &band[row & ((1u << kBandBits) - 1)];
  cache_row_ = row;
  cache_slot_ = s;
  return s;
}

TCellStorage::TRowSlot* TCellStorage::RowSlotCreate(uint32_t row) {
  if (row == cache_row_) return cache_slot_;  // the cached row's band exists
  auto& band = bands_[row >> kBandBits];
  if (!band) {
    band = std::make_unique_for_overwrite<TRowSlot[]>(size_t{1} << kBandBits);
    // The array comes uninitialised, so each slot needs kNoRun and a zero count before use.
    for (size_t i = 0; i < (size_t{1} << kBandBits); ++i) band[i] = TRowSlot{0, 0, kNoRun, 0};
    any_band_ = true;
  }
  TRowSlot* s = &band[row & ((1u << kBandBits) - 1)];
  cache_row_ = row;
  cache_slot_ = s;
  return s;
}

// Returns the pool index of a run, reusing a released run of the same class if there is one. Its
// records are not cleared.
uint32_t TCellStorage::Allocate(uint8_t cap_class) {
  auto& fl = free_runs_[cap_class];
  if (!fl.empty()) {
    uint32_t s = fl.back();
    fl.pop_back();
    return s;
  }
  uint32_t cap = kClassCap[cap_class];
  // A run never crosses chunks, since Cells yields one contiguous pointer. If the rest of the
  // chunk is too small it is left unused. Both counters start at 0, so the first call gets here
  // too.
  if (chunk_used_ + cap > chunk_size_) {
    // A pool index keeps 16 bits for the chunk number, which limits the list to 65,536 chunks.
    if (chunks_.size() >= (size_t{1} << (32 - kChunkBits))) throw EXLSError("Too many cells");
    // Small sheets stay small: chunks grow from 1,024 cells to 65,536.
    uint32_t size = chunks_.empty() ? 1024u : std::min(chunk_size_ * 4, 1u << kChunkBits);
    while (size < cap) size *= 2;
    auto chunk = std::make_unique_for_overwrite<TCellRec[]>(size);
    // The lock is needed just when push_back would reallocate the list that FindShared reads
    // through. The chunks themselves stay where they are.
    if (grow_lock_ && chunks_.size() == chunks_.capacity()) {
      std::lock_guard<TGrowLock> lock(*grow_lock_);
      chunks_.push_back(std::move(chunk));
    } else {
      chunks_.push_back(std::move(chunk));
    }
    chunk_size_ = size;
    chunk_bytes_ += size_t{size} * sizeof(TCellRec);
    chunk_used_ = 0;
  }
  // Chunk number in the high 16 bits, offset in the low 16: offset 5 of chunk 2 is 0x20005.
  uint32_t start = (static_cast<uint32_t>(chunks_.size() - 1) << kChunkBits) | chunk_used_;
  chunk_used_ += cap;
  return start;
}

// The class must be the one the run was allocated with, or a later Allocate hands out a run of the
// wrong size.
void TCellStorage::Release(uint32_t start, uint8_t cap_class) { free_runs_[cap_class].push_back(start); }

const TCellRec* TCellStorage::Find(int64_t col, int64_t row) const {
  if (!InRange(col, row)) return nullptr;
  TRowSlot* s = RowSlot(static_cast<uint32_t>(row));
  if (!s || s->Count == 0) return nullptr;
  const TCellRec* c = Cells(s->Start);
  uint16_t want = static_cast<uint16_t>(col);
  // Most rows are short; the last cell is the common target of appends.
  if (s->Count <= 8) {
    for (uint32_t i = 0; i < s->Count; ++i)
      if (c[i].Col == want) return &c[i];
    return nullptr;
  }
  // Binary search, valid because Insert keeps each row sorted by column with no duplicates.
  const TCellRec* e = c + s->Count;
  const TCellRec* it = std::lower_bound(c, e, want, [](const TCellRec& r, uint16_t v) { return r.Col < v; });
  return (it != e && it->Col == want) ? it : nullptr;
}

const TCellRec* TCellStorage::FindShared(int64_t col, int64_t row) const {
  if (!InRange(col, row)) return nullptr;
  const auto& band = bands_[static_cast<uint32_t>(row) >> kBandBits];
  if (!band) return nullptr;
  const TRowSlot& s = band[static_cast<uint32_t>(row) & ((1u << kBandBits) - 1)];
  const TCellRec* c = s.Count ? Cells(s.Start) : nullptr;
  const uint16_t want = static_cast<uint16_t>(col);
  for (uint32_t i = 0; i < s.Count; ++i)
    if (c[i].Col == want) return &c[i];
  return nullptr;
}

TCellRec* TCellStorage::Find(int64_t col, int64_t row) {
  return const_cast<TCellRec*>(static_cast<const TCellStorage*>(this)->Find(col, row));
}

// An existing cell comes back unchanged. A new one is zeroed except for its column, and the caller
// fills in the rest. Inserting can shift or move the row's records, so earlier pointers into that
// row must not be kept.
TCellRec* TCellStorage::Insert(int64_t col, int64_t row, bool& existed) {
  existed = false;
  if (!InRange(col, row)) return nullptr;
  TRowSlot* s = RowSlotCreate(static_cast<uint32_t>(row));
  uint16_t want = static_cast<uint16_t>(col);
  if (s->CapClass == kNoRun) {
    // Readers write row after row, and the rows of a sheet mostly hold as
    // many cells as the one before: a new row's run starts with room for
    // that many, instead of growing (and copying) cell by cell.
    const uint8_t cls = last_slot_ && last_slot_ != s ? ClassFor(last_slot_->Count) : 0;
    // If the last row written has 20 cells, this one starts in class 8, with room for 24. Without
    // such a row it starts with a single cell.
    s->CapClass = cls;
    s->Start = Allocate(cls);
    s->Count = 0;
  }
  last_slot_ = s;
  TCellRec* c = Cells(s->Start);
  uint32_t n = s->Count;
  uint32_t pos;
  if (n == 0 || c[n - 1].Col < want) {
    pos = n;  // append: the usual order of a reader
  } else {
    pos = static_cast<uint32_t>(
        std::lower_bound(c, c + n, want, [](const TCellRec& r, uint16_t v) { return r.Col < v; }) - c);
    // pos is below n here, because the last column is not less than the wanted one.
    if (c[pos].Col == want) {
      existed = true;
      return &c[pos];
    }
  }
  if (n == kClassCap[s->CapClass]) {
    uint8_t nc = static_cast<uint8_t>(s->CapClass + 1);
    // Allocate may move the chunk list but not the chunks, so c still points at the old run. That
    // run is released after the copy.
    uint32_t ns = Allocate(nc);
    TCellRec* d = Cells(ns);
    std::memcpy(d, c, sizeof(TCellRec) * n);
    Release(s->Start, s->CapClass);
    s->Start = ns;
    s->CapClass = nc;
    c = d;
  }
  // The ranges overlap, so this has to be memmove.
  if (pos < n) std::memmove(c + pos + 1, c + pos, sizeof(TCellRec) * (n - pos));
  s->Count = static_cast<uint16_t>(n + 1);
  ++count_;
  TCellRec& r = c[pos];
  // Pool memory is uninitialised or holds an old record.
  std::memset(&r, 0, sizeof r);
  r.Col = want;
  return &r;
}

// Closes the gap in the run and gives the run back once the row is empty. A formula slot named by
// the cell is not freed here.
bool TCellStorage::Remove(int64_t col, int64_t row) {
  TCellRec* r = Find(col, row);
  if (!r) return false;
  TRowSlot* s = RowSlot(static_cast<uint32_t>(row));
  TCellRec* c = Cells(s->Start);
  uint32_t pos = static_cast<uint32_t>(r - c);
  std::memmove(c + pos, c + pos + 1, sizeof(TCellRec) * (s->Count - pos - 1));
  --s->Count;
  --count_;
  if (s->Count == 0) {
    Release(s->Start, s->CapClass);
    s->CapClass = kNoRun;
  }
  return true;
}

void TCellStorage::Clear() {
  // The bands go away, so the cached slot pointers below must be reset with them. The free lists
  // must be emptied as well, since their indexes refer to dropped chunks.
  for (auto& b : bands_) b.reset();
  any_band_ = false;
  chunks_.clear();
  chunks_.shrink_to_fit();
  chunk_used_ = 0;
  chunk_size_ = 0;
  chunk_bytes_ = 0;
  for (auto& f : free_runs_) {
    f.clear();
    f.shrink_to_fit();
  }
  count_ = 0;
  cache_row_ = 0xFFFFFFFFu;
  cache_slot_ = nullptr;
  last_slot_ = nullptr;
  it_row_ = 0;
  it_idx_ = 0;
  formulas_.clear();
  formulas_.shrink_to_fit();
  free_formulas_.clear();
}

bool TCellStorage::MaxRowCol(uint32_t& row, uint32_t& col) const {
  if (count_ == 0) return false;
  bool found = false;
  row = 0;
  col = 0;
  for (uint32_t b = 0; b < bands_.size(); ++b) {
    const auto& band = bands_[b];
    if (!band) continue;
    for (uint32_t i = 0; i < (1u << kBandBits); ++i) {
      const TRowSlot& s = band[i];
      if (s.Count == 0) continue;
      found = true;
      // Rows are visited in ascending order, so the last assignment is the highest row. The
      // highest column may come from a different row.
      row = (b << kBandBits) | i;
      uint16_t last = Cells(s.Start)[s.Count - 1].Col;
      if (last > col) col = last;
    }
  }
  return found;
}

// The callback must not insert or remove cells, since the run pointer is taken once per row.
void TCellStorage::ForEach(const std::function<bool(uint32_t, const TCellRec&)>& fn, uint32_t first_row,
                           uint32_t last_row) const {
  if (last_row > kMaxRowIndex) last_row = kMaxRowIndex;
  for (uint32_t b = first_row >> kBandBits; b <= (last_row >> kBandBits); ++b) {
    const auto& band = bands_[b];
    if (!band) continue;
    for (uint32_t i = 0; i < (1u << kBandBits); ++i) {
      uint32_t row = (b << kBandBits) | i;
      if (row < first_row || row > last_row) continue;
      const TRowSlot& s = band[i];
      const TCellRec* c = s.Count ? Cells(s.Start) : nullptr;
      for (uint32_t k = 0; k < s.Count; ++k)
        if (!fn(row, c[k])) return;
    }
  }
}

void TCellStorage::BeginIterate() {
  it_row_ = 0;
  it_idx_ = 0;
}

const TCellRec* TCellStorage::GetNext(uint32_t& row) {
  while (it_row_ <= kMaxRowIndex) {
    const auto& band = bands_[it_row_ >> kBandBits];
    if (!band) {
      // Jumps to the first row of the next band: from row 5 of an absent band to row 1024.
      it_row_ = ((it_row_ >> kBandBits) + 1) << kBandBits;
      it_idx_ = 0;
      continue;
    }
    const TRowSlot& s = band[it_row_ & ((1u << kBandBits) - 1)];
    if (it_idx_ < s.Count) {
      row = it_row_;
      // The cursor stores a position within the row, so inserting or removing cells between calls
      // can repeat or skip some.
      return &Cells(s.Start)[it_idx_++];
    }
    ++it_row_;
    it_idx_ = 0;
  }
  return nullptr;
}

// Returns the slot number for the cell's V.Ref. The most recently freed slot is reused first.
uint32_t TCellStorage::AddFormula(TFormulaData data) {
  if (!free_formulas_.empty()) {
    uint32_t s = free_formulas_.back();
    free_formulas_.pop_back();
    formulas_[s] = std::move(data);
    return s;
  }
  if (grow_lock_ && formulas_.size() == formulas_.capacity()) {
    std::lock_guard<TGrowLock> lock(*grow_lock_);
    formulas_.push_back(std::move(data));
  } else {
    formulas_.push_back(std::move(data));
  }
  return static_cast<uint32_t>(formulas_.size() - 1);
}

void TCellStorage::FreeFormula(uint32_t slot) {
  if (slot >= formulas_.size()) return;
  // An empty value replaces the old one to release its buffers. Slots are not erased, which would
  // renumber the others. Free a slot once; a second call would list it twice and two formulas
  // would later share it.
  formulas_[slot] = TFormulaData();
  free_formulas_.push_back(slot);
}

// Counts capacities rather than sizes, at 4 bytes per free-list entry and 2 per text unit. A band
// adds 8 * 1024 = 8192 bytes.
size_t TCellStorage::MemoryBytes() const {
  size_t n = 0;
  for (const auto& b : bands_)
    if (b) n += sizeof(TRowSlot) << kBandBits;
  n += chunk_bytes_;
  for (const auto& f : free_runs_) n += f.capacity() * 4;
  n += formulas_.capacity() * sizeof(TFormulaData) + free_formulas_.capacity() * 4;
  for (const auto& f : formulas_)
    n += f.PTGS.capacity() + f.Array.capacity() + (f.Ex12Formula.capacity() + f.StringValue.capacity()) * 2;
  return n;
}
