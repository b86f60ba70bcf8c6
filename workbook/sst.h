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

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "workbook/grow_lock.h"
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
  // For a large part: its strings are merged together at its end (as
  // BeginDeferred's are), not one by one; FlushXML, or any member that
  // needs them merged, ends this. Only on a table without positions.
  void BeginDeferredXML(size_t expected);
  // UTF-8 convenience for the same (invalid sequences become U+FFFD).
  void AddXMLUtf8(std::string_view text);
  // Rich text; runs follow each other from character 0.
  void AddXMLRTF(std::u16string_view text, std::span<const TXMLRun> runs);

  // --- Strings merged at the end of a sheet (cell text read in bulk). ---
  // A million text cells merged one by one would each wait for memory at a
  // random place of a large index. Instead each text becomes an entry of its
  // own, listed by its hash, and ResolveDeferred merges them all together,
  // one hash range at a time, in tables that stay in cache.
  //
  // Starts collecting; expected: how many strings may come (a hint).
  void BeginDeferred(size_t expected);
  bool Deferring() const { return deferring_; }
  // A new entry for a cell holding text, with one reference; nothing may
  // look it up by content or release it before ResolveDeferred.
  PXLSString AddDeferred(std::u16string_view text);
  // The same for text of ASCII characters.
  PXLSString AddDeferredAscii(std::string_view text);
  // Merges the entries AddDeferred made with each other and with the
  // strings held before: each one equal to an earlier string passes its
  // references to it and is to be forwarded to it. Reads the entries only
  // (another thread may read texts meanwhile). True when any was.
  bool ResolveDeferred();
  // Marks those entries forwarded (see Forwarded); nothing but Forwarded
  // may use them from now on.
  void MarkForwarded();
  bool AnyForwarded() const;
  // The string a cell holding s must hold now: s, or the string it was
  // forwarded to.
  PXLSString Forwarded(PXLSString s) const {
    const TEntry& e = E(s);
    return e.LenKind == kForwardedLenKind ? e.Text : s;
  }
  // Frees the forwarded entries (no cell may hold one any more: cells are
  // moved off them through MarkForwarded first) and stops collecting.
  // Without ResolveDeferred the entries made stay as they are, unmerged (a
  // read given up half way).
  void EndDeferred();

  // --- Positions (valid until AfterFileRead). ---
  size_t PositionCount() const { return identity_ ? identity_count_ : positions_.size(); }
  // Whether GetSST(position) finds a string.
  bool HoldsPosition(uint64_t position) const {
    FlushXML();
    return position < PositionCount();
  }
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
  // Fetch from memory, ahead of AppendItem in a loop over many cells, the
  // entry of s, and (once that is in) the start of its characters: hints,
  // nothing changes.
  void PrefetchEntry(PXLSString s) const { __builtin_prefetch(&E(s)); }
  void PrefetchText(PXLSString s) const;
  // The same for another thread while this one adds strings (see
  // SetGrowLock); s must be the id a finished cell holds.
  void AppendItemShared(PXLSString s, WideString& out) const;
  // PrefetchEntry (step 0) and PrefetchText (step 1) for that thread.
  void PrefetchShared(PXLSString s, int step) const;
  // The characters of s as stored, for that thread: length bytes, or length
  // UTF-16 units when wide; nullptr for an entry freed or forwarded.
  const uint8_t* RawTextShared(PXLSString s, uint32_t& length, bool& wide) const;
  // While set, the entry segments' list moves only under this lock.
  void SetGrowLock(TGrowLock* lock) { grow_lock_ = lock; }
  // Room in the merge index for n more entries.
  void ReserveIndex(size_t n);
  uint32_t Len(PXLSString s) const { return LenOf(E(s)); }
  int32_t RefCount(PXLSString s) const {
    CountRefs();
    return Ref(s);
  }
  uint8_t Options(PXLSString s) const { return KindOf(E(s)); }
  uint32_t Index(PXLSString s) const { return E(s).Index; }
  bool IsFormatted(PXLSString s) const { return Options(s) & sstRich; }
  int FormatCount(PXLSString s) const;
  // Raises "String is not formatted" / "FormatIndedx out of range".
  const TFontRun& GetFont(PXLSString s, int format_index) const;
  std::span<const uint8_t> Phonetic(PXLSString s) const;

  // One reference more (a cell made from a table position).
  void AddRef(PXLSString s) { ++Ref(s); }
  // The same, counted a few calls later (cells made in bulk): the entry is
  // fetched from memory meanwhile instead of being waited for. RefCount,
  // Delete and the end of a file's read count the waiting ones first.
  void AddRefSoon(PXLSString s) {
    __builtin_prefetch(&Ref(s), 1);
    if (soon_count_ < kSoonRefs) {
      soon_[soon_count_++] = s;
      return;
    }
    ++Ref(soon_[soon_head_]);
    soon_[soon_head_] = s;
    soon_head_ = (soon_head_ + 1) % kSoonRefs;
  }
  void CountRefs() const;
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
  // 12 bytes and 4 for the count: a table of a million strings costs 16 MB
  // besides its text.
  // The reference counts lie apart from the entries, in segments of their
  // own: cells count references to strings (a name, over and over) that
  // another thread may be reading the texts of meanwhile, and a count beside
  // the text would take its cache line from that thread at every cell.
  struct TEntry {
    uint32_t Text;     // arena place of the characters (see TextOf); for a freed entry the next free id
    uint32_t LenKind;  // characters in the low 28 bits, kind bits (sstWide, ...) in the top 4
    uint32_t Index;    // FFFFh for AddString, the list position for AddXML
  };
  static_assert(sizeof(TEntry) == 12);
  static constexpr unsigned kKindShift = 28;
  static constexpr uint32_t kMaxLen = (1u << kKindShift) - 1;
  // Kind bit of a freed entry (on the free list, or forwarded).
  static constexpr uint8_t kFreedEntry = 0x02;
  // A forwarded entry: freed kind, length 1, Text holding the string it was
  // forwarded to (see ResolveDeferred).
  static constexpr uint32_t kForwardedLenKind = (uint32_t{kFreedEntry} << kKindShift) | 1;
  static uint32_t LenOf(const TEntry& e) { return e.LenKind & kMaxLen; }
  static uint8_t KindOf(const TEntry& e) { return static_cast<uint8_t>(e.LenKind >> kKindShift); }
  static void AddKind(TEntry& e, uint8_t kind) { e.LenKind |= uint32_t{kind} << kKindShift; }
  // A slot of the open-addressing index: the string's hash and id + 1 (0 = empty).
  struct TSlot {
    uint32_t Hash;
    uint32_t IdPlus1;
  };
  struct TExtra {
    std::vector<TFontRun> Runs;
    std::vector<uint8_t> Phonetic;
  };
  static constexpr unsigned kSegBits = 14;

  // Inline: called for every cell of a sheet by the passes over its cells.
  TEntry& E(PXLSString s) const {
    if (s >= used_) throw EXLSError("Invalid shared string reference");
    return EShared(s);
  }
  // The entry without the range check, for another thread reading the id a
  // finished cell holds (the count of entries is the filling thread's).
  TEntry& EShared(PXLSString s) const { return segments_[s >> kSegBits][s & ((1u << kSegBits) - 1)]; }
  int32_t& Ref(PXLSString s) const {
    if (s >= used_) throw EXLSError("Invalid shared string reference");
    return ref_segments_[s >> kSegBits][s & ((1u << kSegBits) - 1)];
  }
  // The entry's characters (Len bytes, or 2 x Len when wide); only for an
  // entry with characters. Writable for the entry's maker only.
  uint8_t* TextOf(const TEntry& e) const {
    return arena_[e.Text >> kArenaPlaceBits].get() + (e.Text & ((1u << kArenaPlaceBits) - 1));
  }
  // Appends the entry's characters, widened.
  void AppendText(const TEntry& e, WideString& out) const;
  // Runs and phonetic data of a rich or phonetic string, else nullptr; e is
  // the entry of s.
  const TExtra* ExtraOf(PXLSString s, const TEntry& e) const;
  const TExtra* ExtraOf(PXLSString s) const { return ExtraOf(s, E(s)); }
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
  bool SameContent(PXLSString a, PXLSString b) const;
  uint32_t HashOf(PXLSString s) const;
  void Unlink(PXLSString s, uint32_t hash);
  void FreeEntry(PXLSString s);
  // Doubles the index, or makes it at least min_slots large; after
  // ReleaseIndex, builds it anew from the live entries (all of them merged).
  void Grow(size_t min_slots = 0);
  // Room for n bytes of characters; place receives its arena place.
  uint8_t* ArenaAlloc(size_t n, uint32_t& place);
  void CountFontUse(uint32_t font_index);

  // The segment and block lists are read by another thread for every text
  // (AppendItemShared) while strings are added: the counters written for
  // every string keep to cache lines of their own.
  alignas(64) std::vector<std::unique_ptr<TEntry[]>> segments_;
  std::vector<std::unique_ptr<int32_t[]>> ref_segments_;  // by segment, as segments_
  alignas(64) uint32_t used_ = 0;  // entries ever created (ids below this exist)
  uint32_t free_ = kNoXLSString;
  size_t live_ = 0;
  // The index: slot_count_ slots (any number, or none), from calloc so that
  // a fresh table costs no writing. A hash's home slot is its value scaled
  // to the table size; probing goes on linearly and wraps at the end.
  static size_t HomeSlot(uint32_t h, size_t n) { return static_cast<size_t>((uint64_t{h} * n) >> 32); }
  size_t Home(uint32_t h) const { return HomeSlot(h, slot_count_); }
  size_t NextSlot(size_t k) const { return k + 1 == slot_count_ ? 0 : k + 1; }
  struct TFree {
    void operator()(TSlot* p) const;
  };
  std::unique_ptr<TSlot[], TFree> slots_;
  size_t slot_count_ = 0;
  bool index_released_ = false;  // live entries exist that no slot names
  std::vector<TExtra> extras_;
  std::unordered_map<PXLSString, uint32_t> extra_of_;  // entry -> its slot in extras_
  // The position list. A file's list usually holds each string once, in
  // order, so that position p is entry p: while that lasts only the count is
  // kept (identity_), and the list is written out at the first exception.
  std::vector<PXLSString> positions_;
  bool identity_ = true;
  size_t identity_count_ = 0;
  size_t positions_hint_ = 0;  // room asked for by ReservePositions
  PXLSString PositionAt(size_t p) const { return identity_ ? static_cast<PXLSString>(p) : positions_[p]; }
  void PushPosition(PXLSString s);
  void SetPosition(size_t p, PXLSString s);
  void WriteOutPositions();
  void ClearPositions();
  // AddXML entries not yet merged: id, hash and the two positions to set.
  struct TPending {
    PXLSString id;
    uint32_t hash;
    uint32_t last;  // positions_.size() - 1 when added
    uint32_t at;    // the position counter's place
  };
  static constexpr size_t kBatch = 32;
  std::vector<TPending> pending_;
  // The entries AddDeferred made, listed by the top bits of their hash
  // (hash above, id below). ResolveDeferred rewrites each list in place,
  // without memory of its own: the strings kept from the front, those
  // forwarded from the back (the string each goes to above, its id below).
  struct TDeferredList {
    std::vector<uint64_t> items;
    size_t kept = 0;
    size_t forwarded_from = SIZE_MAX;  // items from here on are forwarded
  };
  bool deferring_ = false;
  static constexpr unsigned kDeferredBits = 6;
  unsigned deferred_shift_ = 32;
  std::vector<TDeferredList> deferred_;
  // Scratch of one thread merging lists (see ResolveLists).
  struct TResolveScratch;
  // Merges the lists [from, to); adds to scratch how many it forwarded.
  void ResolveLists(size_t from, size_t to, TResolveScratch& scratch);
  // Merges one part of a list (see ResolveLists).
  void ResolvePart(TDeferredList& list, const uint64_t* first, const uint64_t* last, TResolveScratch& scratch);
  // Lists the new entry s by its hash (freed when that fails).
  void ListByHash(PXLSString s);
  // Lists the new entry s with one reference (see AddDeferred).
  PXLSString ListDeferred(PXLSString s);
  // The strings of a shared-strings part are being listed (BeginDeferredXML).
  bool xml_deferred_ = false;
  // Lists the new entry s of the part at the next position.
  void ListXML(PXLSString s);
  // Merges the part's strings listed so far; positions of strings that
  // went to an equal one name that one.
  void EndDeferredXML();
  // Numbers the new entry s of a shared-strings part with the next
  // position and lists or queues it for merging.
  void AddPartEntry(PXLSString s);
  // Calls f(entry, string it goes to) for each entry ResolveDeferred forwarded.
  template <class F>
  void ForEachForwarded(F f);
  // References AddRefSoon has not counted yet (a ring once full).
  static constexpr uint32_t kSoonRefs = 16;
  mutable std::array<PXLSString, kSoonRefs> soon_{};
  mutable uint32_t soon_count_ = 0, soon_head_ = 0;
  WideString scratch_;
  int32_t total_count_ = 0;

  // The characters, in blocks: an arena place is the block's number above
  // kArenaPlaceBits and the offset in it below. Blocks are at most 256 KB
  // except a text longer than a quarter of that, which has a block of its own
  // at offset 0. The block list never moves (its room is reserved at once),
  // so another thread may read texts while strings are added.
  static constexpr unsigned kArenaPlaceBits = 18;
  static constexpr size_t kMaxArenaBlocks = size_t{1} << (32 - kArenaPlaceBits);
  alignas(64) std::vector<std::unique_ptr<uint8_t[]>> arena_;
  alignas(64) uint8_t* arena_cur_ = nullptr;
  uint32_t arena_cur_place_ = 0;
  size_t arena_left_ = 0;
  size_t arena_bytes_ = 0;
  size_t arena_reserved_ = 0;
  size_t arena_chunk_ = 0;
  TGrowLock* grow_lock_ = nullptr;
};
