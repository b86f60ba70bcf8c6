// The cell store of one sheet: rows 0..1,048,575, columns 0..16,383.
//
// Cells are 16-byte records kept per row in column order, in runs carved out
// of large pooled chunks; a row costs an 8-byte slot in a band of 1024 rows
// allocated on first use. There is no heap object per cell: a string cell
// holds the id of its shared string, a formula cell the index of its entry in
// the formula side table, every cell the index of its cell format.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "workbook/grow_lock.h"
#include "workbook/types.h"

constexpr uint32_t kMaxRowIndex = 1048575;
constexpr uint32_t kMaxColIndex = 16383;

struct TCellRec {
  uint16_t Col;
  TCellType Kind;
  uint8_t Small;    // boolean value or TCellError of simple boolean/error cells
  uint32_t Format;  // index into the workbook's cell formats
  union {
    double Num;     // ctFloat
    int32_t Int;    // ctInteger
    uint32_t Ref;   // ctString: shared string id; formula kinds: formula slot
  } V;
};
static_assert(sizeof(TCellRec) == 16);

// Small of a string cell whose V.Ref is still a position of the shared
// string list being read, not a string id.
constexpr uint8_t kStringPosition = 0xFF;

inline bool IsFormulaKind(TCellType k) { return k >= ctNumberFormula && k <= ctStringArrayFormula; }

// Bits of TFormulaData::Options.
enum TFormulaOption : uint8_t {
  foACA = 1, foBX = 2, foCA = 4, foDEL1 = 8, foDEL2 = 16, foDT2D = 32, foDTR = 64,
};

// What a formula cell holds besides its position and format.
struct TFormulaData {
  std::vector<uint8_t> PTGS;  // token bytes (BIFF formulas)
  uint32_t DataSize = 0;
  uint32_t FmlaSize = 0;
  WideString Ex12Formula;     // formula text (Excel 2007 formulas)
  bool IsEx12 = false;
  bool Calculated = false;
  uint8_t Options = foCA;     // TFormulaOption bits
  uint16_t SharedIndex = 0xFFFF;
  double NumberValue = 0;
  WideString StringValue;
  bool BooleanValue = false;
  TCellError ErrorValue = errError;
  std::vector<uint8_t> Array;  // array formulas: the ARRAY record body
  bool IsChild = false;
  // The file holds no result of the formula (its writer left it to be
  // calculated on opening): the value above is a placeholder, not the cell's.
  bool NoResult = false;
};

class TCellStorage {
 public:
  TCellStorage();
  ~TCellStorage();
  TCellStorage(const TCellStorage&) = delete;
  TCellStorage& operator=(const TCellStorage&) = delete;

  static bool InRange(int64_t col, int64_t row) {
    return col >= 0 && row >= 0 && col <= kMaxColIndex && row <= kMaxRowIndex;
  }

  // The cell at a position, or nullptr (also outside the store's range).
  // The pointer stays valid until the row is next changed.
  const TCellRec* Find(int64_t col, int64_t row) const;
  TCellRec* Find(int64_t col, int64_t row);
  // The same lookup for another thread reading finished rows while this one
  // fills the store (see SetGrowLock): it leaves the lookup cache alone.
  const TCellRec* FindShared(int64_t col, int64_t row) const;
  // While set, storage that moves as the store grows (the chunk list, the
  // formula table) moves only under this lock.
  void SetGrowLock(TGrowLock* lock) { grow_lock_ = lock; }
  // Rows come in bands of kRowsPerBand; a band is created with its first
  // cell, so a row of a band not yet created is empty.
  static constexpr uint32_t kRowsPerBand = 1024;
  bool BandExists(uint32_t row) const { return row <= kMaxRowIndex && bands_[row / kRowsPerBand] != nullptr; }
  // The slot for a position, created when absent (existed tells which);
  // nullptr outside the store's range.
  TCellRec* Insert(int64_t col, int64_t row, bool& existed);
  // Removes the cell; false when there was none.
  bool Remove(int64_t col, int64_t row);
  void Clear();

  size_t Count() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }
  // Highest row / column holding any cell; false for an empty store.
  bool MaxRowCol(uint32_t& row, uint32_t& col) const;
  // Visits cells in ascending row order, within a row in ascending column
  // order; stop by returning false. Rows of the range first..last only.
  void ForEach(const std::function<bool(uint32_t row, const TCellRec&)>& fn, uint32_t first_row = 0,
               uint32_t last_row = kMaxRowIndex) const;
  // Visits every cell, free to change its value (not its column).
  template <class Fn>
  void ForEachMutable(Fn&& fn) {
    for (const auto& band : bands_) {
      if (!band) continue;
      for (uint32_t i = 0; i < (1u << kBandBits); ++i) {
        const TRowSlot& s = band[i];
        TCellRec* c = s.Count ? Cells(s.Start) : nullptr;
        for (uint32_t k = 0; k < s.Count; ++k) fn(c[k]);
      }
    }
  }
  // True when some level-1 band was ever allocated.
  bool AnyBand() const { return any_band_; }

  // Iteration cursor (kept for the writers of other facilities).
  void BeginIterate();
  // Next cell or nullptr at the end; row receives its row.
  const TCellRec* GetNext(uint32_t& row);

  // Formula side table.
  uint32_t AddFormula(TFormulaData data);
  TFormulaData& Formula(uint32_t slot) { return formulas_[slot]; }
  const TFormulaData& Formula(uint32_t slot) const { return formulas_[slot]; }
  void FreeFormula(uint32_t slot);

  // Bytes held by the store, its pools and the formula side table.
  size_t MemoryBytes() const;

 private:
  struct TRowSlot {
    uint32_t Start;    // pool index of the row's run
    uint16_t Count;    // cells in the row
    uint8_t CapClass;  // run capacity class; 0xFF = no run
    uint8_t Pad;
  };
  static_assert(sizeof(TRowSlot) == 8);
  static constexpr unsigned kBandBits = 10;
  static_assert(kRowsPerBand == 1u << kBandBits);
  static constexpr unsigned kChunkBits = 16;
  static constexpr int kClassCount = 28;

  TRowSlot* RowSlot(uint32_t row) const;
  TRowSlot* RowSlotCreate(uint32_t row);
  TCellRec* Cells(uint32_t start) const {
    return chunks_[start >> kChunkBits].get() + (start & ((1u << kChunkBits) - 1));
  }
  uint32_t Allocate(uint8_t cap_class);
  void Release(uint32_t start, uint8_t cap_class);

  std::array<std::unique_ptr<TRowSlot[]>, ((kMaxRowIndex + 1) >> kBandBits)> bands_;
  bool any_band_ = false;
  // Read by another thread for every cell (FindShared) while this one
  // fills the store: the counters written for every row keep to a cache
  // line of their own, or each write would take the line from that thread.
  alignas(64) std::vector<std::unique_ptr<TCellRec[]>> chunks_;
  alignas(64) uint32_t chunk_used_ = 0;  // cells used in the last chunk
  uint32_t chunk_size_ = 0;  // cells in the last chunk
  size_t chunk_bytes_ = 0;
  std::array<std::vector<uint32_t>, kClassCount> free_runs_;
  size_t count_ = 0;
  // One-entry cache of the row last looked up.
  mutable uint32_t cache_row_ = 0xFFFFFFFFu;
  mutable TRowSlot* cache_slot_ = nullptr;
  // The row of the last Insert: its cell count sizes the next new row's run.
  TRowSlot* last_slot_ = nullptr;
  // Iteration cursor.
  uint32_t it_row_ = 0;
  uint32_t it_idx_ = 0;
  std::vector<TFormulaData> formulas_;
  std::vector<uint32_t> free_formulas_;
  TGrowLock* grow_lock_ = nullptr;
};
