// The shared string table of a workbook. Every string cell refers to one
// entry; equal strings are kept once and counted.
//
// Storage: entries of 24 bytes in a segmented array (ids stay valid while
// the table grows), characters in an arena (one byte per character when all
// characters are at or below U+00FF, else two), formatting runs and phonetic
// blocks in a side table, and an open-addressing index (linear probing) of
// hash and id keyed by the CRC-32 of the compared area (characters, then
// runs, then phonetic bytes).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "workbook/types.h"

class TXFonts;

// A reference to a shared string: the id of its entry.
using PXLSString = uint32_t;
constexpr PXLSString kNoXLSString = 0xFFFFFFFFu;

// A formatting run as a file stores it: first character and font index.
struct TFormatRun {
  uint16_t Index = 0;
  uint16_t FontIndex = 0;
};

// A formatting run of a string: first character and the font's table index.
struct TFontRun {
  uint32_t Index = 0;
  uint32_t FontIndex = 0;
  bool operator==(const TFontRun&) const = default;
};

// One run of an Excel 2007 rich string: its number of characters and font.
struct TXMLRun {
  uint32_t Length = 0;
  uint32_t FontIndex = 0;
};

// Kind bits of a string (the flags byte of [MS-XLS] XLUnicodeRichExtendedString).
enum : uint8_t { sstWide = 0x01, sstPhonetic = 0x04, sstRich = 0x08 };

class TSST2 {
 public:
  explicit TSST2(TXFonts* fonts = nullptr);
  ~TSST2();
  TSST2(const TSST2&) = delete;
  TSST2& operator=(const TSST2&) = delete;

  // Adds with one reference for the caller; an equal string gains a reference.
  PXLSString AddString(std::u16string_view text);
  // Rich text: each run's font (an index into the font table) gains one use.
  PXLSString AddRichString(std::u16string_view text, std::span<const TFormatRun> runs);

  // --- Filling from a file: strings start without references. ---
  // Excel 97-2003 SST record: the total reference count of the record.
  void SetTotalCount(int32_t count) { total_count_ = count; }
  // Appends one string of the SST record to the position list and merges it.
  // chars holds the characters as stored: len bytes (8-bit) or 2 x len bytes
  // (16-bit, little-endian). A run naming a font beyond the font table is
  // kept as read. Returns the entry now at that position.
  PXLSString AddRead(std::span<const uint8_t> chars, uint32_t len, bool wide, std::span<const TFormatRun> runs,
                     std::span<const uint8_t> phonetic);
  // The same for a whole table: the strings are merged in small batches whose
  // index slots are fetched from memory together (see FlushXML).
  void AddReadBatched(std::span<const uint8_t> chars, uint32_t len, bool wide, std::span<const TFormatRun> runs,
                      std::span<const uint8_t> phonetic);
  // Reserve room for n positions and strings (a hint; callers clamp it by
  // the data size).
  void ReservePositions(size_t n);
  // Excel 2007 shared-strings part: restart the position counter.
  void BeginXML() { total_count_ = 0; }
  // The index of the strings added by AddXML and AddXMLUtf8 is brought up
  // to date in small batches (the slots of a batch are fetched from memory
  // together); every other member does this first. Call it to finish
  // without touching anything else.
  void FlushXML() const;
  void AddXML(std::u16string_view text);
  // UTF-8 convenience for the same (invalid sequences become U+FFFD).
  void AddXMLUtf8(std::string_view text);
  // Rich text; runs follow each other from character 0.
  void AddXMLRTF(std::u16string_view text, std::span<const TXMLRun> runs);

  // --- Positions (valid until AfterFileRead). ---
  size_t PositionCount() const { return positions_.size(); }
  // Raises "List index out of bounds (%d)" outside the list.
  PXLSString GetSST(int64_t position) const;
  // Empty text outside the list.
  WideString GetItemByIndex(int64_t position) const;
  // Cells hold their strings from now on; the position list is emptied.
  void AfterFileRead();
  // A file's whole string list is read: a large merge index is given back
  // (it is as large as the strings' entries); the next string added rebuilds
  // it from the entries.
  void ReleaseIndex();

  // --- Entries. ---
  WideString GetItem(PXLSString s) const;
  void AppendItem(PXLSString s, WideString& out) const;
  // The same for another thread while this one adds strings (see
  // SetGrowLock); s must be the id a finished cell holds.
  void AppendItemShared(PXLSString s, WideString& out) const;
  // While set, the entry segments' list moves only under this lock.
  void SetGrowLock(std::mutex* lock) { grow_lock_ = lock; }
  uint32_t Len(PXLSString s) const { return E(s).Len; }
  int32_t RefCount(PXLSString s) const { return E(s).RefCount; }
  uint8_t Options(PXLSString s) const { return static_cast<uint8_t>(E(s).ExtraOpts & 0xFF); }
  uint32_t Index(PXLSString s) const { return E(s).Index; }
  bool IsFormatted(PXLSString s) const { return Options(s) & sstRich; }
  int FormatCount(PXLSString s) const;
  // Raises "String is not formatted" / "FormatIndedx out of range".
  const TFontRun& GetFont(PXLSString s, int format_index) const;
  std::span<const uint8_t> Phonetic(PXLSString s) const;

  // One reference more (a cell made from a table position).
  void AddRef(PXLSString s) { ++E(s).RefCount; }
  // Releases one reference; true when none is left and the string was removed.
  // While a file's position list is still held, unreferenced strings stay.
  bool Delete(PXLSString s);
  void Clear();

  // Distinct strings held.
  size_t Count() const {
    FlushXML();
    return live_;
  }
  int32_t TotalCount() const { return total_count_; }
  // Bytes held by the table (entries, index, characters, side tables).
  size_t MemoryBytes() const;

  TXFonts* FFonts;

 private:
  struct TEntry {
    const uint8_t* Text;  // characters; for a freed entry the next free id
    uint32_t Len;
    int32_t RefCount;
    uint32_t Index;      // FFFFh for AddString, the list position for AddXML
    uint32_t ExtraOpts;  // side-table slot + 1 in the upper 24 bits, kind bits in the low 8
  };
  // A slot of the open-addressing index: the string's hash and id + 1 (0 = empty).
  struct TSlot {
    uint32_t Hash;
    uint32_t IdPlus1;
  };
  static_assert(sizeof(TEntry) == 24);
  // Kind bit of a freed entry (on the free list).
  static constexpr uint32_t kFreedEntry = 0x80;
  struct TExtra {
    std::vector<TFontRun> Runs;
    std::vector<uint8_t> Phonetic;
  };
  static constexpr unsigned kSegBits = 14;

  TEntry& E(PXLSString s) const;
  // Appends the entry's characters, widened.
  static void AppendText(const TEntry& e, WideString& out);
  const TExtra* ExtraOf(const TEntry& e) const;
  // Creates an entry (not yet indexed) from a text, narrowing when it can.
  PXLSString NewEntry(std::u16string_view text, bool force_wide);
  PXLSString NewEntryRaw(const uint8_t* bytes, uint32_t len, bool wide);
  // An entry for a string of an Excel 97-2003 SST record, not yet indexed.
  PXLSString NewRead(std::span<const uint8_t> chars, uint32_t len, bool wide, std::span<const TFormatRun> runs,
                     std::span<const uint8_t> phonetic);
  void AttachExtra(PXLSString s, std::vector<TFontRun> runs, std::span<const uint8_t> phonetic);
  // Merges the new entry s into the index: the equal entry already held
  // (whose count gains s's count and s is freed), or s itself.
  PXLSString Merge(PXLSString s);
  PXLSString MergeHashed(PXLSString s, uint32_t h);
  // Queues the new entry s of list position at for merging.
  void QueueXML(PXLSString s, size_t at);
  void FlushPending();
  bool SameContent(const TEntry& a, const TEntry& b) const;
  uint32_t HashOf(const TEntry& e) const;
  void Unlink(PXLSString s, uint32_t hash);
  void FreeEntry(PXLSString s);
  // Doubles the index, or makes it at least min_slots large; after
  // ReleaseIndex, builds it anew from the live entries (all of them merged).
  void Grow(size_t min_slots = 0);
  uint8_t* ArenaAlloc(size_t n);
  void CountFontUse(uint32_t font_index);

  std::vector<std::unique_ptr<TEntry[]>> segments_;
  uint32_t used_ = 0;  // entries ever created (ids below this exist)
  uint32_t free_ = kNoXLSString;
  size_t live_ = 0;
  // The index: slot_count_ slots (a power of two, or none), from calloc so
  // that a fresh table costs no writing.
  struct TFree {
    void operator()(TSlot* p) const;
  };
  std::unique_ptr<TSlot[], TFree> slots_;
  size_t slot_count_ = 0;
  bool index_released_ = false;  // live entries exist that no slot names
  std::vector<TExtra> extras_;
  std::vector<PXLSString> positions_;
  // AddXML entries not yet merged: id, hash and the two positions to set.
  struct TPending {
    PXLSString id;
    uint32_t hash;
    uint32_t last;  // positions_.size() - 1 when added
    uint32_t at;    // the position counter's place
  };
  static constexpr size_t kBatch = 32;
  std::vector<TPending> pending_;
  WideString scratch_;
  int32_t total_count_ = 0;

  std::vector<std::unique_ptr<uint8_t[]>> arena_;
  uint8_t* arena_cur_ = nullptr;
  size_t arena_left_ = 0;
  size_t arena_bytes_ = 0;
  size_t arena_reserved_ = 0;
  size_t arena_chunk_ = 0;
  std::mutex* grow_lock_ = nullptr;
};
