#include "workbook/sst.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "workbook/crc32.h"
#include "workbook/fonts.h"
#include "workbook/unicode.h"

namespace {
constexpr size_t kArenaChunk = 256 * 1024;
constexpr uint32_t kMaxExtras = (1u << 24) - 2;
// How many forwarded entries ahead MarkForwarded and EndDeferred fetch.
constexpr size_t kForwardAhead = 16;
}  // namespace

TSST2::TSST2(TXFonts* fonts) : FFonts(fonts) {}
TSST2::~TSST2() = default;

const TSST2::TExtra* TSST2::ExtraOf(PXLSString s, const TEntry& e) const {
  if (!(KindOf(e) & (sstRich | sstPhonetic))) return nullptr;
  auto it = extra_of_.find(s);
  return it == extra_of_.end() ? nullptr : &extras_[it->second];
}

void TSST2::CountFontUse(uint32_t font_index) {
  // Writers exist whose runs name fonts the FONT records never defined; the
  // run keeps its index (it never changes a cell's text) and counts no use.
  if (FFonts && font_index < static_cast<uint32_t>(FFonts->Count()))
    ++FFonts->GetFont(static_cast<int>(font_index))->FUsageCount;
}

uint8_t* TSST2::ArenaAlloc(size_t n, uint32_t& place) {
  n = (n + 1) & ~size_t{1};  // keeps 16-bit texts aligned
  auto new_block = [&](size_t size) {
    if (arena_.size() >= kMaxArenaBlocks) throw EXLSError("Too many shared strings");
    if (arena_.empty()) arena_.reserve(kMaxArenaBlocks);
    arena_.push_back(std::make_unique_for_overwrite<uint8_t[]>(size));
    arena_reserved_ += size;
    return static_cast<uint32_t>(arena_.size() - 1) << kArenaPlaceBits;
  };
  arena_bytes_ += n;
  if (n > kArenaChunk / 4) {
    // Large texts get a block of their own; the current chunk stays in use.
    place = new_block(n);
    return arena_.back().get();
  }
  if (n > arena_left_) {
    // Chunks grow from 4 KB to 256 KB, so a small table stays small.
    size_t size = arena_.empty() ? 4096 : std::min(arena_chunk_ * 4, kArenaChunk);
    while (size < n) size *= 2;
    arena_cur_place_ = new_block(size);
    arena_chunk_ = size;
    arena_cur_ = arena_.back().get();
    arena_left_ = size;
  }
  place = arena_cur_place_;
  uint8_t* p = arena_cur_;
  arena_cur_ += n;
  arena_cur_place_ += static_cast<uint32_t>(n);
  arena_left_ -= n;
  return p;
}

PXLSString TSST2::NewEntryRaw(const uint8_t* bytes, uint32_t len, bool wide) {
  if (len > kMaxLen) throw EXLSError("String too long");
  // Rebuilt before the new entry exists: every entry it finds is merged.
  if (index_released_) Grow();
  // The characters first: a failure leaves no entry half made.
  const size_t n = wide ? size_t{len} * 2 : len;
  uint32_t place = 0;
  if (n) {
    uint8_t* p = ArenaAlloc(n, place);
    if (bytes) std::memcpy(p, bytes, n);
  }
  PXLSString id;
  if (free_ != kNoXLSString) {
    id = free_;
    free_ = E(id).Text;
  } else {
    if (used_ == kNoXLSString - 1) throw EXLSError("Too many shared strings");
    if ((used_ >> kSegBits) >= segments_.size()) {
      auto seg = std::make_unique_for_overwrite<TEntry[]>(size_t{1} << kSegBits);
      // The counts' list is read by this thread alone: no lock.
      ref_segments_.push_back(std::make_unique_for_overwrite<int32_t[]>(size_t{1} << kSegBits));
      if (grow_lock_ && segments_.size() == segments_.capacity()) {
        std::lock_guard<TGrowLock> lock(*grow_lock_);
        segments_.push_back(std::move(seg));
      } else {
        segments_.push_back(std::move(seg));
      }
    }
    id = used_++;
  }
  TEntry& e = E(id);
  e.Text = place;
  e.LenKind = len | (wide ? uint32_t{sstWide} << kKindShift : 0);
  e.Index = 0xFFFF;
  Ref(id) = 0;
  ++live_;
  return id;
}

PXLSString TSST2::NewEntry(std::u16string_view text, bool force_wide) {
  bool wide = force_wide;
  if (!wide)
    for (char16_t c : text)
      if (c > 0xFF) {
        wide = true;
        break;
      }
  if (text.size() > kMaxLen) throw EXLSError("String too long");
  uint32_t len = static_cast<uint32_t>(text.size());
  if (wide) return NewEntryRaw(reinterpret_cast<const uint8_t*>(text.data()), len, true);
  // Room only: the characters are narrowed into it.
  PXLSString id = NewEntryRaw(nullptr, len, false);
  if (len) {
    uint8_t* p = TextOf(E(id));
    for (uint32_t i = 0; i < len; ++i) p[i] = static_cast<uint8_t>(text[i]);
  }
  return id;
}

void TSST2::AttachExtra(PXLSString s, std::vector<TFontRun> runs, std::span<const uint8_t> phonetic) {
  if (extras_.size() >= kMaxExtras) throw EXLSError("Too many formatted strings");
  TExtra x;
  x.Runs = std::move(runs);
  x.Phonetic.assign(phonetic.begin(), phonetic.end());
  extras_.push_back(std::move(x));
  extra_of_[s] = static_cast<uint32_t>(extras_.size() - 1);
}

uint32_t TSST2::HashOf(PXLSString s) const {
  const TEntry& e = E(s);
  const uint32_t len = LenOf(e);
  const size_t n = (KindOf(e) & sstWide) ? size_t{len} * 2 : len;
  uint32_t h = HashBytes(n ? TextOf(e) : nullptr, n);
  if (const TExtra* x = ExtraOf(s, e)) {
    if (!x->Runs.empty()) h = HashUpdate(h, x->Runs.data(), x->Runs.size() * sizeof(TFontRun));
    if (!x->Phonetic.empty()) h = HashUpdate(h, x->Phonetic.data(), x->Phonetic.size());
  }
  return h;
}

bool TSST2::SameContent(PXLSString sa, PXLSString sb) const {
  const TEntry& a = E(sa);
  const TEntry& b = E(sb);
  if (a.LenKind != b.LenKind) return false;
  const uint32_t len = LenOf(a);
  size_t n = (KindOf(a) & sstWide) ? size_t{len} * 2 : len;
  if (n && std::memcmp(TextOf(a), TextOf(b), n) != 0) return false;
  const TExtra* xa = ExtraOf(sa, a);
  const TExtra* xb = ExtraOf(sb, b);
  if (!xa || !xb) return xa == xb;
  return xa->Runs == xb->Runs && xa->Phonetic == xb->Phonetic;
}

void TSST2::TFree::operator()(TSlot* p) const { std::free(p); }

void TSST2::Grow(size_t min_slots) {
  // Doubling, or at once to the size asked for; a rebuild after
  // ReleaseIndex leaves the table half full.
  size_t n = slot_count_ ? slot_count_ * 2 : 1024;
  if (index_released_) min_slots = std::max(min_slots, (live_ + 1) * 2);
  n = std::max(n, min_slots);
  TSlot* ns = static_cast<TSlot*>(std::calloc(n, sizeof(TSlot)));
  if (!ns) throw std::bad_alloc();
  auto put = [&](const TSlot& sl) {
    size_t k = HomeSlot(sl.Hash, n);
    while (ns[k].IdPlus1) k = k + 1 == n ? 0 : k + 1;
    ns[k] = sl;
  };
  if (index_released_) {
    // Every live entry was merged before the index went: their contents
    // differ, so any order of insertion finds each of them again.
    for (PXLSString id = 0; id < used_; ++id)
      if (!(KindOf(E(id)) & kFreedEntry)) put(TSlot{HashOf(id), id + 1});
    index_released_ = false;
  } else {
    for (size_t i = 0; i < slot_count_; ++i)
      if (slots_[i].IdPlus1) put(slots_[i]);
  }
  slots_.reset(ns);
  slot_count_ = n;
}

void TSST2::ReleaseIndex() {
  // Small indexes stay: rebuilding costs more than they hold.
  constexpr size_t kKeepSlots = size_t{1} << 16;
  FlushXML();
  if (slot_count_ <= kKeepSlots) return;
  slots_.reset();
  slot_count_ = 0;
  index_released_ = live_ > 0;
}

void TSST2::ReserveIndex(size_t n) {
  n = std::min<size_t>(n, size_t{1} << 26);
  FlushXML();
  // Three quarters full once all are in, with room for the entries that
  // wait in a batch before their merge finds them equal to others.
  if ((live_ + n) * 4 > slot_count_ * 3) Grow(((live_ + n + kBatch) * 4 + 2) / 3);
}

void TSST2::ReservePositions(size_t n) {
  n = std::min<size_t>(n, size_t{1} << 26);
  positions_hint_ = PositionCount() + n;
  if (!identity_) positions_.reserve(positions_hint_);
  if (!xml_deferred_) ReserveIndex(n);
}

PXLSString TSST2::Merge(PXLSString s) {
  FlushXML();
  return MergeHashed(s, HashOf(s));
}

PXLSString TSST2::MergeHashed(PXLSString s, uint32_t h) {
  if ((live_ + 1) * 4 > slot_count_ * 3) Grow();
  size_t k = Home(h);
  for (; slots_[k].IdPlus1; k = NextSlot(k)) {
    if (slots_[k].Hash != h) continue;
    PXLSString c = slots_[k].IdPlus1 - 1;
    if (SameContent(c, s)) {
      ++Ref(c);  // a merged copy counts as one reference
      FreeEntry(s);
      return c;
    }
  }
  slots_[k] = TSlot{h, s + 1};
  return s;
}

void TSST2::FreeEntry(PXLSString s) {
  TEntry& e = E(s);
  if (KindOf(e) & (sstRich | sstPhonetic)) extra_of_.erase(s);
  e.Text = free_;
  e.LenKind = uint32_t{kFreedEntry} << kKindShift;
  Ref(s) = 0;
  free_ = s;
  --live_;
}

void TSST2::Unlink(PXLSString s, uint32_t hash) {
  if (!slots_) return;  // released: the entry is in no slot
  // Linear probing: delete by shifting later members of the cluster back.
  size_t k = Home(hash);
  while (slots_[k].IdPlus1 && slots_[k].IdPlus1 != s + 1) k = NextSlot(k);
  if (!slots_[k].IdPlus1) return;
  size_t hole = k;
  for (size_t j = NextSlot(hole); slots_[j].IdPlus1; j = NextSlot(j)) {
    size_t home = Home(slots_[j].Hash);
    // Move j into the hole when its home lies cyclically outside (hole, j].
    bool movable = hole <= j ? (home <= hole || home > j) : (home <= hole && home > j);
    if (movable) {
      slots_[hole] = slots_[j];
      hole = j;
    }
  }
  slots_[hole] = TSlot{0, 0};
}

PXLSString TSST2::AddString(std::u16string_view text) {
  PXLSString s = NewEntry(text, false);
  Ref(s) = 1;
  ++total_count_;
  return Merge(s);
}

void TSST2::BeginDeferred(size_t expected) {
  FlushXML();
  if (deferring_) return;
  deferring_ = true;
  // Up to 64 lists by the top bits of the hash: few enough that the end of
  // each stays in cache while strings are added.
  unsigned bits = 0;
  while (bits < kDeferredBits && (size_t{4096} << bits) < expected) ++bits;
  deferred_shift_ = 32 - bits;
  deferred_.resize(size_t{1} << bits);
  const size_t each = std::min<size_t>(expected >> bits, size_t{1} << 20);
  for (TDeferredList& list : deferred_) list.items.reserve(each + each / 8);
}

PXLSString TSST2::AddDeferred(std::u16string_view text) { return ListDeferred(NewEntry(text, false)); }

PXLSString TSST2::AddDeferredAscii(std::string_view text) {
  if (text.size() > kMaxLen) throw EXLSError("String too long");
  return ListDeferred(
      NewEntryRaw(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), false));
}

void TSST2::ListByHash(PXLSString s) {
  const uint32_t h = HashOf(s);
  try {
    deferred_[deferred_shift_ >= 32 ? 0 : h >> deferred_shift_].items.push_back((uint64_t{h} << 32) | s);
  } catch (...) {
    FreeEntry(s);
    throw;
  }
}

PXLSString TSST2::ListDeferred(PXLSString s) {
  Ref(s) = 1;
  ListByHash(s);
  ++total_count_;
  return s;
}

bool TSST2::AnyForwarded() const {
  for (const TDeferredList& list : deferred_)
    if (list.forwarded_from < list.items.size()) return true;
  return false;
}

template <class F>
void TSST2::ForEachForwarded(F f) {
  // The forwarded entries lie anywhere among the others: each is fetched
  // from memory a few strings ahead.
  for (const TDeferredList& list : deferred_)
    for (size_t i = list.forwarded_from; i < list.items.size(); ++i) {
      if (i + kForwardAhead < list.items.size())
        __builtin_prefetch(&E(static_cast<PXLSString>(list.items[i + kForwardAhead])), 1);
      f(static_cast<PXLSString>(list.items[i]), static_cast<PXLSString>(list.items[i] >> 32));
    }
}

void TSST2::MarkForwarded() {
  ForEachForwarded([this](PXLSString s, PXLSString to) {
    TEntry& e = E(s);
    e.Text = to;
    e.LenKind = kForwardedLenKind;
  });
}

struct TSST2::TResolveScratch {
  struct TCandidate {
    PXLSString s, first;  // the string, and the first one kept of its hash
    uint32_t h;
  };
  std::vector<uint64_t> table;  // hash above, the string kept + 1 below
  std::vector<TCandidate> candidates;
  std::vector<uint64_t> part;
  std::vector<size_t> starts;
  size_t forwarded = 0;
};

// One part of a list (strings of the same top hash bits), in the order of
// adding, so that of equal strings the first is kept, as when each is
// merged as it comes.
void TSST2::ResolvePart(TDeferredList& list, const uint64_t* first, const uint64_t* last, TResolveScratch& w) {
  // A string equal to an earlier one passes its references on and is
  // listed from the back; the list's front holds the strings kept (never
  // more than the strings done, so the two ends never meet).
  auto forward = [&](PXLSString s, PXLSString to) {
    Ref(to) += Ref(s);
    Ref(s) = 0;
    ++w.forwarded;
    list.items[--list.forwarded_from] = (uint64_t{to} << 32) | s;
  };
  auto keep = [&](uint64_t v) { list.items[list.kept++] = v; };
  // An equal string held before these (merged, in the index): keep that.
  auto held = [&](PXLSString s, uint32_t h) {
    if (slots_)
      for (size_t g = Home(h); slots_[g].IdPlus1; g = NextSlot(g))
        if (slots_[g].Hash == h && SameContent(slots_[g].IdPlus1 - 1, s)) {
          forward(s, slots_[g].IdPlus1 - 1);
          return slots_[g].IdPlus1 - 1;
        }
    return s;
  };
  const size_t count = static_cast<size_t>(last - first);
  size_t n = 64;
  while (n < count * 2) n *= 2;
  std::vector<uint64_t>& table = w.table;
  table.assign(n, 0);
  const size_t mask = n - 1;
  auto& candidates = w.candidates;
  candidates.clear();
  // By hash alone, touching no entry: most strings are new.
  for (const uint64_t* p = first; p != last; ++p) {
    const uint32_t h = static_cast<uint32_t>(*p >> 32);
    const PXLSString s = static_cast<PXLSString>(*p);
    size_t k = h & mask;
    while (table[k] && static_cast<uint32_t>(table[k] >> 32) != h) k = (k + 1) & mask;
    if (table[k]) {
      candidates.push_back({s, static_cast<PXLSString>(table[k] - 1), h});
      continue;
    }
    const PXLSString kept = held(s, h);
    if (kept == s) keep(*p);
    table[k] = (uint64_t{h} << 32) | (uint64_t{kept} + 1);
  }
  // The strings whose hash came before: compared with the first string
  // of that hash, their entries and texts fetched from memory ahead.
  for (size_t j = 0; j < candidates.size(); ++j) {
    if (j + 8 < candidates.size()) {
      const TResolveScratch::TCandidate& c = candidates[j + 8];
      PrefetchEntry(c.s);
      __builtin_prefetch(&Ref(c.s), 1);
      PrefetchEntry(c.first);
      __builtin_prefetch(&Ref(c.first), 1);
    }
    if (j + 4 < candidates.size()) {
      PrefetchText(candidates[j + 4].s);
      PrefetchText(candidates[j + 4].first);
    }
    const TResolveScratch::TCandidate& c = candidates[j];
    if (SameContent(c.first, c.s)) {
      forward(c.s, c.first);
      continue;
    }
    // A different string of the same hash: any other kept under it, or
    // kept itself.
    size_t k = c.h & mask;
    bool merged = false;
    for (; table[k]; k = (k + 1) & mask) {
      const PXLSString other = static_cast<PXLSString>(table[k] - 1);
      if (static_cast<uint32_t>(table[k] >> 32) == c.h && other != c.first && SameContent(other, c.s)) {
        forward(c.s, other);
        merged = true;
        break;
      }
    }
    if (merged) continue;
    const PXLSString kept = held(c.s, c.h);
    if (kept == c.s) keep((uint64_t{c.h} << 32) | c.s);
    table[k] = (uint64_t{c.h} << 32) | (uint64_t{kept} + 1);
  }
}

void TSST2::ResolveLists(size_t from, size_t to, TResolveScratch& w) {
  // Each list is split further by the next hash bits, in order, into parts
  // of about 4,096 strings whose table (64 KB) stays in cache.
  const unsigned used_bits = 32 - deferred_shift_;
  for (size_t li = from; li < to; ++li) {
    TDeferredList& list = deferred_[li];
    const std::vector<uint64_t>& items = list.items;
    if (items.empty()) continue;
    unsigned bits = 0;
    while (bits < 12 && (size_t{4096} << bits) < items.size()) ++bits;
    const unsigned shift = 32 - used_bits - bits;
    const uint32_t part_mask = (uint32_t{1} << bits) - 1;
    w.starts.assign((size_t{1} << bits) + 1, 0);
    for (uint64_t v : items) ++w.starts[(((v >> 32) >> shift) & part_mask) + 1];
    for (size_t i = 1; i < w.starts.size(); ++i) w.starts[i] += w.starts[i - 1];
    w.part.resize(items.size());
    for (uint64_t v : items) w.part[w.starts[((v >> 32) >> shift) & part_mask]++] = v;
    // starts[i] is now where part i ends; the list is written anew from part.
    list.kept = 0;
    list.forwarded_from = items.size();
    size_t begin = 0;
    for (size_t i = 0; i + 1 < w.starts.size(); ++i) {
      ResolvePart(list, w.part.data() + begin, w.part.data() + w.starts[i], w);
      begin = w.starts[i];
    }
  }
}

bool TSST2::ResolveDeferred() {
  if (!deferring_) return false;
  // The lists are independent: equal strings have the same hash, so the
  // same list, and so has a string held before that they go to. Entries,
  // texts and the index are only read, and each reference count is written
  // by the one thread that has its string's list; with enough strings the
  // other core merges half of the lists.
  size_t total = 0;
  for (const TDeferredList& list : deferred_) total += list.items.size();
  const size_t lists = deferred_.size();
  TResolveScratch mine, theirs;
  size_t split = lists;  // lists from here on are the helper's
  std::exception_ptr their_error;
  std::thread helper;
  if (lists > 1 && total >= (size_t{1} << 16)) {
    split = lists / 2;
    try {
      helper = std::thread([&] {
        try {
          ResolveLists(split, lists, theirs);
        } catch (...) {
          their_error = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      split = lists;  // no thread to be had: all of them here
    }
  }
  std::exception_ptr my_error;
  try {
    ResolveLists(0, split, mine);
  } catch (...) {
    my_error = std::current_exception();
  }
  if (helper.joinable()) helper.join();
  const size_t forwarded = mine.forwarded + theirs.forwarded;
  live_ -= forwarded;
  if (my_error) std::rethrow_exception(my_error);
  if (their_error) std::rethrow_exception(their_error);
  // The strings kept go into the index; a large number of them rather lets
  // the index go (see ReleaseIndex), to be rebuilt when a string is added.
  size_t kept = 0;
  for (const TDeferredList& list : deferred_) kept += list.kept;
  if (kept > (size_t{1} << 15) || index_released_) {
    slots_.reset();
    slot_count_ = 0;
    index_released_ = live_ > 0;
  } else {
    for (const TDeferredList& list : deferred_)
      for (size_t i = 0; i < list.kept; ++i)
        MergeHashed(static_cast<PXLSString>(list.items[i]), static_cast<uint32_t>(list.items[i] >> 32));
  }
  return forwarded != 0;
}

void TSST2::EndDeferred() {
  ForEachForwarded([this](PXLSString s, PXLSString) {
    TEntry& e = E(s);
    e.Text = free_;
    e.LenKind = uint32_t{kFreedEntry} << kKindShift;
    free_ = s;
  });
  deferred_.clear();
  deferred_.shrink_to_fit();
  deferring_ = false;
}

PXLSString TSST2::AddRichString(std::u16string_view text, std::span<const TFormatRun> runs) {
  PXLSString s = NewEntry(text, false);
  TEntry& e = E(s);
  Ref(s) = 1;
  if (!runs.empty()) {
    std::vector<TFontRun> fr;
    fr.reserve(runs.size());
    for (const TFormatRun& r : runs) {
      CountFontUse(r.FontIndex);
      fr.push_back({r.Index, r.FontIndex});
    }
    AddKind(e, sstRich);
    AttachExtra(s, std::move(fr), {});
  }
  ++total_count_;
  return Merge(s);
}

PXLSString TSST2::NewRead(std::span<const uint8_t> chars, uint32_t len, bool wide, std::span<const TFormatRun> runs,
                          std::span<const uint8_t> phonetic) {
  size_t need = wide ? size_t{len} * 2 : len;
  if (chars.size() < need) throw EXLSError("Unexpected end of data");
  std::vector<TFontRun> fr;
  if (!runs.empty()) {
    fr.reserve(runs.size());
    for (const TFormatRun& r : runs) {
      CountFontUse(r.FontIndex);
      fr.push_back({r.Index, r.FontIndex});
    }
  }
  PXLSString s = NewEntryRaw(chars.data(), len, wide);
  TEntry& e = E(s);
  if (!runs.empty()) AddKind(e, sstRich);
  if (!phonetic.empty()) AddKind(e, sstPhonetic);
  if (!runs.empty() || !phonetic.empty()) AttachExtra(s, std::move(fr), phonetic);
  return s;
}

PXLSString TSST2::AddRead(std::span<const uint8_t> chars, uint32_t len, bool wide, std::span<const TFormatRun> runs,
                          std::span<const uint8_t> phonetic) {
  FlushXML();
  PXLSString s = Merge(NewRead(chars, len, wide, runs, phonetic));
  PushPosition(s);
  return s;
}

void TSST2::AddReadBatched(std::span<const uint8_t> chars, uint32_t len, bool wide, std::span<const TFormatRun> runs,
                           std::span<const uint8_t> phonetic) {
  const PXLSString s = NewRead(chars, len, wide, runs, phonetic);
  QueueXML(s, PositionCount());
}

void TSST2::AddXML(std::u16string_view text) { AddPartEntry(NewEntry(text, false)); }

void TSST2::AddPartEntry(PXLSString s) {
  E(s).Index = static_cast<uint32_t>(PositionCount());
  if (xml_deferred_)
    ListXML(s);
  else
    QueueXML(s, std::min(static_cast<size_t>(total_count_), PositionCount()));
  ++total_count_;
}

void TSST2::BeginDeferredXML(size_t expected) {
  FlushXML();
  if (deferring_ || PositionCount() != 0) return;
  BeginDeferred(expected);
  xml_deferred_ = true;
}

void TSST2::ListXML(PXLSString s) {
  if (PositionCount() >= 0xFFFFFFFFu) throw EXLSError("Too many shared strings");
  ListByHash(s);
  PushPosition(s);
}

void TSST2::EndDeferredXML() {
  if (!xml_deferred_) return;
  xml_deferred_ = false;
  // A string equal to one before it is freed, and its position names that
  // one, which gains a reference as when merged at once.
  auto finish = [this] {
    try {
      ForEachForwarded([this](PXLSString s, PXLSString to) {
        SetPosition(E(s).Index, to);
        ++Ref(to);
      });
    } catch (...) {
      // No room for the positions: the strings stay as they are, unmerged
      // but whole, rather than freed under a position.
      deferred_.clear();
      deferring_ = false;
      throw;
    }
    EndDeferred();
  };
  try {
    ResolveDeferred();
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void TSST2::QueueXML(PXLSString s, size_t at) {
  // The entry counts as live already; growing now keeps the slot fetched
  // below where the merge will look.
  if ((live_ + 1) * 4 > slot_count_ * 3) Grow();
  uint32_t h = HashOf(s);
  __builtin_prefetch(&slots_[Home(h)]);
  const size_t last = PositionCount();
  if (last >= 0xFFFFFFFFu) throw EXLSError("Too many shared strings");
  PushPosition(s);
  pending_.push_back({s, h, static_cast<uint32_t>(last), static_cast<uint32_t>(at)});
  if (pending_.size() >= kBatch) FlushPending();
}

void TSST2::FlushXML() const {
  if (xml_deferred_) const_cast<TSST2*>(this)->EndDeferredXML();
  if (!pending_.empty()) const_cast<TSST2*>(this)->FlushPending();
}

void TSST2::FlushPending() {
  // In the order of adding, as if each had been merged at once.
  for (const TPending& p : pending_) {
    PXLSString s = MergeHashed(p.id, p.hash);
    SetPosition(p.last, s);
    SetPosition(p.at, s);
  }
  pending_.clear();
}

void TSST2::AddXMLUtf8(std::string_view text) {
  bool ascii = true;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  if (!ascii) {
    Utf8ToWideInto(text, scratch_);
    return AddXML(scratch_);
  }
  AddPartEntry(
      NewEntryRaw(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), false));
}

void TSST2::AddXMLRTF(std::u16string_view text, std::span<const TXMLRun> runs) {
  if (xml_deferred_) {
    if (runs.empty()) return AddXML(text);
    EndDeferredXML();  // rich text is merged at once, after what came before
  }
  PXLSString s = NewEntry(text, false);
  TEntry& e = E(s);
  e.Index = static_cast<uint32_t>(PositionCount());
  if (!runs.empty()) {
    std::vector<TFontRun> fr;
    fr.reserve(runs.size());
    uint32_t start = 0;
    for (const TXMLRun& r : runs) {
      CountFontUse(r.FontIndex);
      fr.push_back({start, r.FontIndex});
      start += r.Length;
    }
    AddKind(e, sstRich);
    AttachExtra(s, std::move(fr), {});
  }
  s = Merge(s);
  PushPosition(s);
  SetPosition(std::min(static_cast<size_t>(total_count_), PositionCount() - 1), s);
  ++total_count_;
}

PXLSString TSST2::GetSST(int64_t position) const {
  FlushXML();
  if (position < 0 || static_cast<uint64_t>(position) >= PositionCount()) RaiseListIndexError(position);
  return PositionAt(static_cast<size_t>(position));
}

WideString TSST2::GetItemByIndex(int64_t position) const {
  FlushXML();
  if (position < 0 || static_cast<uint64_t>(position) >= PositionCount()) return {};
  return GetItem(PositionAt(static_cast<size_t>(position)));
}

void TSST2::CountRefs() const {
  for (uint32_t i = 0; i < soon_count_; ++i) ++Ref(soon_[i]);
  soon_count_ = soon_head_ = 0;
}

void TSST2::AfterFileRead() {
  FlushXML();
  CountRefs();
  ClearPositions();
}

void TSST2::ClearPositions() {
  positions_.clear();
  positions_.shrink_to_fit();
  identity_ = true;
  identity_count_ = 0;
  positions_hint_ = 0;
}

void TSST2::PushPosition(PXLSString s) {
  if (identity_ && s == identity_count_) {
    ++identity_count_;
    return;
  }
  WriteOutPositions();
  positions_.push_back(s);
}

void TSST2::SetPosition(size_t p, PXLSString s) {
  if (identity_) {
    if (s == p) return;
    WriteOutPositions();
  }
  positions_[p] = s;
}

void TSST2::WriteOutPositions() {
  if (!identity_) return;
  positions_.reserve(std::max(positions_hint_, identity_count_ + 1));
  positions_.resize(identity_count_);
  for (size_t p = 0; p < identity_count_; ++p) positions_[p] = static_cast<PXLSString>(p);
  identity_ = false;
}

void TSST2::AppendText(const TEntry& e, WideString& out) const {
  const uint32_t len = LenOf(e);
  if (!len) return;
  const size_t at = out.size();
  out.resize(at + len);
  const uint8_t* text = TextOf(e);
  if (KindOf(e) & sstWide) {
    std::memcpy(out.data() + at, text, size_t{len} * 2);
  } else {
    char16_t* o = out.data() + at;
    uint32_t i = 0;
#if defined(__SSE2__)
    // Eight 8-bit characters at a time, each widened with a zero byte.
    for (; i + 8 <= len; i += 8) {
      const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm_unpacklo_epi8(v, _mm_setzero_si128()));
    }
#endif
    for (; i < len; ++i) o[i] = text[i];
  }
}

void TSST2::AppendItem(PXLSString s, WideString& out) const { AppendText(E(s), out); }

void TSST2::PrefetchText(PXLSString s) const {
  const TEntry& e = E(s);
  if (LenOf(e) && !(KindOf(e) & kFreedEntry)) __builtin_prefetch(TextOf(e));
}

void TSST2::PrefetchShared(PXLSString s, int step) const {
  const TEntry& e = EShared(s);
  if (step == 0)
    __builtin_prefetch(&e);
  else if (LenOf(e) && !(KindOf(e) & kFreedEntry))
    __builtin_prefetch(TextOf(e));
}

const uint8_t* TSST2::RawTextShared(PXLSString s, uint32_t& length, bool& wide) const {
  const TEntry& e = EShared(s);
  if (KindOf(e) & kFreedEntry) return nullptr;
  length = LenOf(e);
  wide = KindOf(e) & sstWide;
  static constexpr uint8_t kNone = 0;
  return length ? TextOf(e) : &kNone;
}

void TSST2::AppendItemShared(PXLSString s, WideString& out) const {
  AppendText(EShared(s), out);
}

WideString TSST2::GetItem(PXLSString s) const {
  WideString out;
  AppendItem(s, out);
  return out;
}

int TSST2::FormatCount(PXLSString s) const {
  const TEntry& e = E(s);
  const TExtra* x = ExtraOf(s, e);
  return (KindOf(e) & sstRich) && x ? static_cast<int>(x->Runs.size()) : 0;
}

const TFontRun& TSST2::GetFont(PXLSString s, int format_index) const {
  const TEntry& e = E(s);
  if (!(KindOf(e) & sstRich)) throw EXLSError("String is not formatted");
  const TExtra* x = ExtraOf(s, e);
  if (!x || format_index < 0 || static_cast<size_t>(format_index) >= x->Runs.size())
    throw EXLSError("FormatIndedx out of range");
  return x->Runs[static_cast<size_t>(format_index)];
}

std::span<const uint8_t> TSST2::Phonetic(PXLSString s) const {
  const TExtra* x = ExtraOf(s);
  return x ? std::span<const uint8_t>(x->Phonetic) : std::span<const uint8_t>();
}

bool TSST2::Delete(PXLSString s) {
  // Cells are released only once their sheet's strings are merged, or when
  // a read is given up: its entries then stay unmerged.
  FlushXML();
  if (deferring_) EndDeferred();
  CountRefs();
  TEntry& e = E(s);
  if (--Ref(s) > 0) return false;
  // The position list of a file being read may still name the string.
  if (PositionCount() != 0) {
    Ref(s) = 0;
    return false;
  }
  if (const TExtra* x = ExtraOf(s, e); x && FFonts) {
    for (const TFontRun& r : x->Runs)
      if (static_cast<int>(r.FontIndex) >= FFonts->FDeleteIndex && static_cast<int>(r.FontIndex) < FFonts->Count())
        --FFonts->GetFont(static_cast<int>(r.FontIndex))->FUsageCount;
  }
  Unlink(s, HashOf(s));
  FreeEntry(s);
  --total_count_;
  return true;
}

void TSST2::Clear() {
  deferred_.clear();  // nothing of it is marked or freed: the entries go too
  xml_deferred_ = false;
  EndDeferred();
  soon_count_ = soon_head_ = 0;
  segments_.clear();
  ref_segments_.clear();
  used_ = 0;
  free_ = kNoXLSString;
  live_ = 0;
  slots_.reset();
  slot_count_ = 0;
  index_released_ = false;
  extras_.clear();
  extra_of_.clear();
  ClearPositions();
  pending_.clear();
  total_count_ = 0;
  arena_.clear();
  arena_cur_ = nullptr;
  arena_cur_place_ = 0;
  arena_left_ = 0;
  arena_bytes_ = 0;
  arena_reserved_ = 0;
  arena_chunk_ = 0;
}

size_t TSST2::MemoryBytes() const {
  FlushXML();
  size_t extra = 0;
  for (const TExtra& x : extras_) extra += sizeof(TExtra) + x.Runs.capacity() * sizeof(TFontRun) + x.Phonetic.capacity();
  return segments_.size() * ((sizeof(TEntry) + sizeof(int32_t)) << kSegBits) + slot_count_ * sizeof(TSlot) +
         positions_.capacity() * 4 + arena_reserved_ + extra + extra_of_.size() * 4 * sizeof(void*);
}
