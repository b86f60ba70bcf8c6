#include "workbook/sst.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "workbook/crc32.h"
#include "workbook/fonts.h"
#include "workbook/unicode.h"

namespace {
constexpr size_t kArenaChunk = 256 * 1024;
constexpr uint32_t kMaxExtras = (1u << 24) - 2;
}  // namespace

TSST2::TSST2(TXFonts* fonts) : FFonts(fonts) {}
TSST2::~TSST2() = default;

TSST2::TEntry& TSST2::E(PXLSString s) const {
  if (s >= used_) throw EXLSError("Invalid shared string reference");
  return segments_[s >> kSegBits][s & ((1u << kSegBits) - 1)];
}

const TSST2::TExtra* TSST2::ExtraOf(const TEntry& e) const {
  uint32_t x = e.ExtraOpts >> 8;
  return x ? &extras_[x - 1] : nullptr;
}

void TSST2::CountFontUse(uint32_t font_index) {
  // Writers exist whose runs name fonts the FONT records never defined; the
  // run keeps its index (it never changes a cell's text) and counts no use.
  if (FFonts && font_index < static_cast<uint32_t>(FFonts->Count()))
    ++FFonts->GetFont(static_cast<int>(font_index))->FUsageCount;
}

uint8_t* TSST2::ArenaAlloc(size_t n) {
  n = (n + 1) & ~size_t{1};  // keeps 16-bit texts aligned
  arena_bytes_ += n;
  if (n > kArenaChunk / 4) {
    // Large texts get a block of their own; the current chunk stays in use.
    arena_.push_back(std::make_unique_for_overwrite<uint8_t[]>(n));
    arena_reserved_ += n;
    return arena_.back().get();
  }
  if (n > arena_left_) {
    // Chunks grow from 4 KB to 256 KB, so a small table stays small.
    size_t size = arena_.empty() ? 4096 : std::min(arena_chunk_ * 4, kArenaChunk);
    while (size < n) size *= 2;
    arena_.push_back(std::make_unique_for_overwrite<uint8_t[]>(size));
    arena_reserved_ += size;
    arena_chunk_ = size;
    arena_cur_ = arena_.back().get();
    arena_left_ = size;
  }
  uint8_t* p = arena_cur_;
  arena_cur_ += n;
  arena_left_ -= n;
  return p;
}

PXLSString TSST2::NewEntryRaw(const uint8_t* bytes, uint32_t len, bool wide) {
  // Rebuilt before the new entry exists: every entry it finds is merged.
  if (index_released_) Grow();
  PXLSString id;
  if (free_ != kNoXLSString) {
    id = free_;
    free_ = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(E(id).Text));
  } else {
    if (used_ == kNoXLSString - 1) throw EXLSError("Too many shared strings");
    if ((used_ >> kSegBits) >= segments_.size()) {
      auto seg = std::make_unique_for_overwrite<TEntry[]>(size_t{1} << kSegBits);
      if (grow_lock_ && segments_.size() == segments_.capacity()) {
        std::lock_guard<std::mutex> lock(*grow_lock_);
        segments_.push_back(std::move(seg));
      } else {
        segments_.push_back(std::move(seg));
      }
    }
    id = used_++;
  }
  TEntry& e = E(id);
  size_t n = wide ? size_t{len} * 2 : len;
  uint8_t* p = n ? ArenaAlloc(n) : nullptr;
  if (n) std::memcpy(p, bytes, n);
  e.Text = p;
  e.Len = len;
  e.RefCount = 0;
  e.Index = 0xFFFF;
  e.ExtraOpts = wide ? sstWide : 0;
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
  if (text.size() > 0x7FFFFFFF) throw EXLSError("String too long");
  uint32_t len = static_cast<uint32_t>(text.size());
  if (wide) return NewEntryRaw(reinterpret_cast<const uint8_t*>(text.data()), len, true);
  PXLSString id = NewEntryRaw(nullptr, 0, false);
  TEntry& e = E(id);
  if (len) {
    uint8_t* p = ArenaAlloc(len);
    for (uint32_t i = 0; i < len; ++i) p[i] = static_cast<uint8_t>(text[i]);
    e.Text = p;
    e.Len = len;
  }
  return id;
}

void TSST2::AttachExtra(PXLSString s, std::vector<TFontRun> runs, std::span<const uint8_t> phonetic) {
  if (extras_.size() >= kMaxExtras) throw EXLSError("Too many formatted strings");
  TExtra x;
  x.Runs = std::move(runs);
  x.Phonetic.assign(phonetic.begin(), phonetic.end());
  extras_.push_back(std::move(x));
  TEntry& e = E(s);
  e.ExtraOpts = (static_cast<uint32_t>(extras_.size()) << 8) | (e.ExtraOpts & 0xFF);
}

uint32_t TSST2::HashOf(const TEntry& e) const {
  uint8_t opts = e.ExtraOpts & 0xFF;
  uint32_t h = HashBytes(e.Text, (opts & sstWide) ? size_t{e.Len} * 2 : e.Len);
  if (const TExtra* x = ExtraOf(e)) {
    if (!x->Runs.empty()) h = HashUpdate(h, x->Runs.data(), x->Runs.size() * sizeof(TFontRun));
    if (!x->Phonetic.empty()) h = HashUpdate(h, x->Phonetic.data(), x->Phonetic.size());
  }
  return h;
}

bool TSST2::SameContent(const TEntry& a, const TEntry& b) const {
  if (a.Len != b.Len || (a.ExtraOpts & 0xFF) != (b.ExtraOpts & 0xFF)) return false;
  size_t n = (a.ExtraOpts & sstWide) ? size_t{a.Len} * 2 : a.Len;
  if (n && std::memcmp(a.Text, b.Text, n) != 0) return false;
  const TExtra* xa = ExtraOf(a);
  const TExtra* xb = ExtraOf(b);
  if (!xa || !xb) return xa == xb;
  return xa->Runs == xb->Runs && xa->Phonetic == xb->Phonetic;
}

void TSST2::TFree::operator()(TSlot* p) const { std::free(p); }

void TSST2::Grow(size_t min_slots) {
  size_t n = slot_count_ ? slot_count_ * 2 : 1024;
  if (index_released_) min_slots = std::max(min_slots, ((live_ + 1) * 4 + 2) / 3);
  while (n < min_slots) n *= 2;
  TSlot* ns = static_cast<TSlot*>(std::calloc(n, sizeof(TSlot)));
  if (!ns) throw std::bad_alloc();
  auto put = [&](const TSlot& sl) {
    size_t k = sl.Hash & (n - 1);
    while (ns[k].IdPlus1) k = (k + 1) & (n - 1);
    ns[k] = sl;
  };
  if (index_released_) {
    // Every live entry was merged before the index went: their contents
    // differ, so any order of insertion finds each of them again.
    for (PXLSString id = 0; id < used_; ++id) {
      const TEntry& e = E(id);
      if (!(e.ExtraOpts & kFreedEntry)) put(TSlot{HashOf(e), id + 1});
    }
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

void TSST2::ReservePositions(size_t n) {
  n = std::min<size_t>(n, size_t{1} << 26);
  positions_.reserve(positions_.size() + n);
  if ((live_ + n) * 4 > slot_count_ * 3) Grow(((live_ + n) * 4 + 2) / 3);
}

PXLSString TSST2::Merge(PXLSString s) {
  FlushXML();
  return MergeHashed(s, HashOf(E(s)));
}

PXLSString TSST2::MergeHashed(PXLSString s, uint32_t h) {
  TEntry& e = E(s);
  if ((live_ + 1) * 4 > slot_count_ * 3) Grow();
  size_t mask = slot_count_ - 1;
  size_t k = h & mask;
  for (; slots_[k].IdPlus1; k = (k + 1) & mask) {
    if (slots_[k].Hash != h) continue;
    PXLSString c = slots_[k].IdPlus1 - 1;
    TEntry& o = E(c);
    if (SameContent(o, e)) {
      ++o.RefCount;  // a merged copy counts as one reference
      FreeEntry(s);
      return c;
    }
  }
  slots_[k] = TSlot{h, s + 1};
  return s;
}

void TSST2::FreeEntry(PXLSString s) {
  TEntry& e = E(s);
  e.Text = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(free_));
  e.Len = 0;
  e.RefCount = 0;
  e.ExtraOpts = kFreedEntry;
  free_ = s;
  --live_;
}

void TSST2::Unlink(PXLSString s, uint32_t hash) {
  if (!slots_) return;  // released: the entry is in no slot
  // Linear probing: delete by shifting later members of the cluster back.
  size_t mask = slot_count_ - 1;
  size_t k = hash & mask;
  while (slots_[k].IdPlus1 && slots_[k].IdPlus1 != s + 1) k = (k + 1) & mask;
  if (!slots_[k].IdPlus1) return;
  size_t hole = k;
  for (size_t j = (hole + 1) & mask; slots_[j].IdPlus1; j = (j + 1) & mask) {
    size_t home = slots_[j].Hash & mask;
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
  E(s).RefCount = 1;
  ++total_count_;
  return Merge(s);
}

PXLSString TSST2::AddRichString(std::u16string_view text, std::span<const TFormatRun> runs) {
  PXLSString s = NewEntry(text, false);
  TEntry& e = E(s);
  e.RefCount = 1;
  if (!runs.empty()) {
    std::vector<TFontRun> fr;
    fr.reserve(runs.size());
    for (const TFormatRun& r : runs) {
      CountFontUse(r.FontIndex);
      fr.push_back({r.Index, r.FontIndex});
    }
    e.ExtraOpts |= sstRich;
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
  if (!runs.empty()) e.ExtraOpts |= sstRich;
  if (!phonetic.empty()) e.ExtraOpts |= sstPhonetic;
  if (!runs.empty() || !phonetic.empty()) AttachExtra(s, std::move(fr), phonetic);
  return s;
}

PXLSString TSST2::AddRead(std::span<const uint8_t> chars, uint32_t len, bool wide, std::span<const TFormatRun> runs,
                          std::span<const uint8_t> phonetic) {
  FlushXML();
  PXLSString s = Merge(NewRead(chars, len, wide, runs, phonetic));
  positions_.push_back(s);
  return s;
}

void TSST2::AddReadBatched(std::span<const uint8_t> chars, uint32_t len, bool wide, std::span<const TFormatRun> runs,
                           std::span<const uint8_t> phonetic) {
  const PXLSString s = NewRead(chars, len, wide, runs, phonetic);
  QueueXML(s, positions_.size());
}

void TSST2::AddXML(std::u16string_view text) {
  PXLSString s = NewEntry(text, false);
  E(s).Index = static_cast<uint32_t>(positions_.size());
  QueueXML(s, std::min(static_cast<size_t>(total_count_), positions_.size()));
  ++total_count_;
}

void TSST2::QueueXML(PXLSString s, size_t at) {
  // The entry counts as live already; growing now keeps the slot fetched
  // below where the merge will look.
  if ((live_ + 1) * 4 > slot_count_ * 3) Grow();
  uint32_t h = HashOf(E(s));
  __builtin_prefetch(&slots_[h & (slot_count_ - 1)]);
  if (positions_.size() >= 0xFFFFFFFFu) throw EXLSError("Too many shared strings");
  positions_.push_back(s);
  pending_.push_back({s, h, static_cast<uint32_t>(positions_.size() - 1), static_cast<uint32_t>(at)});
  if (pending_.size() >= kBatch) FlushPending();
}

void TSST2::FlushXML() const {
  if (!pending_.empty()) const_cast<TSST2*>(this)->FlushPending();
}

void TSST2::FlushPending() {
  // In the order of adding, as if each had been merged at once.
  for (const TPending& p : pending_) {
    PXLSString s = MergeHashed(p.id, p.hash);
    positions_[p.last] = s;
    positions_[p.at] = s;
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
  PXLSString s = NewEntryRaw(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), false);
  E(s).Index = static_cast<uint32_t>(positions_.size());
  QueueXML(s, std::min(static_cast<size_t>(total_count_), positions_.size()));
  ++total_count_;
}

void TSST2::AddXMLRTF(std::u16string_view text, std::span<const TXMLRun> runs) {
  PXLSString s = NewEntry(text, false);
  TEntry& e = E(s);
  e.Index = static_cast<uint32_t>(positions_.size());
  if (!runs.empty()) {
    std::vector<TFontRun> fr;
    fr.reserve(runs.size());
    uint32_t start = 0;
    for (const TXMLRun& r : runs) {
      CountFontUse(r.FontIndex);
      fr.push_back({start, r.FontIndex});
      start += r.Length;
    }
    e.ExtraOpts |= sstRich;
    AttachExtra(s, std::move(fr), {});
  }
  s = Merge(s);
  positions_.push_back(s);
  positions_[std::min(static_cast<size_t>(total_count_), positions_.size() - 1)] = s;
  ++total_count_;
}

PXLSString TSST2::GetSST(int64_t position) const {
  FlushXML();
  if (position < 0 || static_cast<uint64_t>(position) >= positions_.size()) RaiseListIndexError(position);
  return positions_[static_cast<size_t>(position)];
}

WideString TSST2::GetItemByIndex(int64_t position) const {
  FlushXML();
  if (position < 0 || static_cast<uint64_t>(position) >= positions_.size()) return {};
  return GetItem(positions_[static_cast<size_t>(position)]);
}

void TSST2::AfterFileRead() {
  FlushXML();
  positions_.clear();
  positions_.shrink_to_fit();
}

void TSST2::AppendText(const TEntry& e, WideString& out) {
  size_t at = out.size();
  out.resize(at + e.Len);
  if (e.ExtraOpts & sstWide) {
    if (e.Len) std::memcpy(out.data() + at, e.Text, size_t{e.Len} * 2);
  } else {
    for (uint32_t i = 0; i < e.Len; ++i) out[at + i] = e.Text[i];
  }
}

void TSST2::AppendItem(PXLSString s, WideString& out) const { AppendText(E(s), out); }

void TSST2::AppendItemShared(PXLSString s, WideString& out) const {
  AppendText(segments_[s >> kSegBits][s & ((1u << kSegBits) - 1)], out);
}

WideString TSST2::GetItem(PXLSString s) const {
  WideString out;
  AppendItem(s, out);
  return out;
}

int TSST2::FormatCount(PXLSString s) const {
  const TEntry& e = E(s);
  const TExtra* x = ExtraOf(e);
  return (e.ExtraOpts & sstRich) && x ? static_cast<int>(x->Runs.size()) : 0;
}

const TFontRun& TSST2::GetFont(PXLSString s, int format_index) const {
  const TEntry& e = E(s);
  if (!(e.ExtraOpts & sstRich)) throw EXLSError("String is not formatted");
  const TExtra* x = ExtraOf(e);
  if (!x || format_index < 0 || static_cast<size_t>(format_index) >= x->Runs.size())
    throw EXLSError("FormatIndedx out of range");
  return x->Runs[static_cast<size_t>(format_index)];
}

std::span<const uint8_t> TSST2::Phonetic(PXLSString s) const {
  const TExtra* x = ExtraOf(E(s));
  return x ? std::span<const uint8_t>(x->Phonetic) : std::span<const uint8_t>();
}

bool TSST2::Delete(PXLSString s) {
  FlushXML();
  TEntry& e = E(s);
  if (--e.RefCount > 0) return false;
  // The position list of a file being read may still name the string.
  if (!positions_.empty()) {
    e.RefCount = 0;
    return false;
  }
  if (const TExtra* x = ExtraOf(e); x && FFonts) {
    for (const TFontRun& r : x->Runs)
      if (static_cast<int>(r.FontIndex) >= FFonts->FDeleteIndex && static_cast<int>(r.FontIndex) < FFonts->Count())
        --FFonts->GetFont(static_cast<int>(r.FontIndex))->FUsageCount;
  }
  Unlink(s, HashOf(e));
  FreeEntry(s);
  --total_count_;
  return true;
}

void TSST2::Clear() {
  segments_.clear();
  used_ = 0;
  free_ = kNoXLSString;
  live_ = 0;
  slots_.reset();
  slot_count_ = 0;
  index_released_ = false;
  extras_.clear();
  positions_.clear();
  positions_.shrink_to_fit();
  pending_.clear();
  total_count_ = 0;
  arena_.clear();
  arena_cur_ = nullptr;
  arena_left_ = 0;
  arena_bytes_ = 0;
  arena_reserved_ = 0;
  arena_chunk_ = 0;
}

size_t TSST2::MemoryBytes() const {
  FlushXML();
  size_t extra = 0;
  for (const TExtra& x : extras_) extra += sizeof(TExtra) + x.Runs.capacity() * sizeof(TFontRun) + x.Phonetic.capacity();
  return segments_.size() * (sizeof(TEntry) << kSegBits) + slot_count_ * sizeof(TSlot) + positions_.capacity() * 4 +
         arena_reserved_ + extra;
}
