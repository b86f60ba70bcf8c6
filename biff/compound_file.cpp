/*
 * Opens a [MS-CFB] compound file held in memory and hands out the contents of its streams. The
 * constructor checks the header, loads the sector allocation table (FAT) and then the directory,
 * in that order, because the directory's own sectors are found by following the FAT. Afterwards a
 * caller turns a name into an entry index with FindStream and passes that index to ReadStream,
 * which picks the FAT or the mini FAT by the stream's size. Sector numbers from the file are
 * range-checked and chains are checked for cycles, so damaged input ends in an EXLSError rather
 * than a stray read or an endless loop.
 */
#include "biff/compound_file.h"

#include <algorithm>
#include <cstring>

#include "workbook/byte_reader.h"
#include "workbook/unicode.h"

namespace {

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr size_t kHeaderSize = 512;
constexpr size_t kDirEntrySize = 128;
constexpr uint32_t kMiniSectorSize = 64;
// The header's own DIFAT array starts at offset 76, and 76 + 109 * 4 = 512, so it runs exactly to
// the end of the header.
constexpr size_t kHeaderDifatCount = 109;

std::string Num(uint64_t v) { return std::to_string(v); }

// Upper case as [MS-CFB] compares names; the names looked up here are ASCII,
// Latin-1 letters are folded too so that such names compare sensibly.
char16_t FoldCase(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  // 0xF7 is the division sign, which has no upper case; subtracting 0x20 would turn it into the
  // multiplication sign 0xD7. 0xFF stays as it is because its capital lies outside Latin-1.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  return c;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

}  // namespace

bool TCompoundFile::IsCompoundFile(std::span<const uint8_t> data) {
  // The size test comes first so that memcmp cannot read past a buffer shorter than eight bytes.
  return data.size() >= sizeof(kSignature) &&
         std::memcmp(data.data(), kSignature, sizeof(kSignature)) == 0;
}

// Throws and so does not return; the checks below rely on that and go on without an else or a
// return.
void TCompoundFile::Damaged(const std::string& what) {
  throw EXLSError("The compound file is damaged: " + what);
}

TCompoundFile::TCompoundFile(std::span<const uint8_t> data) : data_(data) {
  if (!IsCompoundFile(data)) Damaged("no compound file signature");
  if (data.size() < kHeaderSize) Damaged("the header is truncated");
  // All fixed fields lie in the first 512 bytes, even when the sectors are 4096 bytes long.
  TByteReader h(data.first(kHeaderSize));
  h.seek(26);
  const uint16_t major = h.u16le();
  const uint16_t byte_order = h.u16le();
  const uint16_t sector_shift = h.u16le();
  const uint16_t mini_shift = h.u16le();
  if (byte_order != 0xFFFE) Damaged("bad byte order mark in the header");
  // Shift 9 gives 512-byte sectors and shift 12 gives 4096-byte ones; other values stop here,
  // before the shift is used.
  if (sector_shift != 9 && sector_shift != 12)
    Damaged("unsupported sector size 2^" + Num(sector_shift));
  if (mini_shift != 6) Damaged("unsupported mini sector size 2^" + Num(mini_shift));
  (void)major;  // the sector shift alone decides the layout
  sector_size_ = 1u << sector_shift;
  h.seek(44);
  num_fat_sectors_ = h.u32le();
  dir_start_ = h.u32le();
  h.skip(4);  // transaction signature
  mini_cutoff_ = h.u32le();
  minifat_start_ = h.u32le();
  h.skip(4);  // number of mini FAT sectors: the chain decides
  difat_start_ = h.u32le();
  num_difat_sectors_ = h.u32le();

  // With 4096-byte sectors the header fills the whole first sector.
  if (data.size() > sector_size_)
    sector_count_ = static_cast<uint32_t>(
        std::min<uint64_t>((data.size() - sector_size_ + sector_size_ - 1) / sector_size_,
                           kMaxRegSect));
  // sector_count_ must be set by now, since both calls check against it. It is rounded up so that
  // a cut-off last sector still counts: 1100 bytes with 512-byte sectors give 1099 / 512 = 2
  // sectors, the second holding only 76 bytes. The cap at kMaxRegSect keeps special marks such as
  // kFreeSect from passing as sector numbers.
  ReadFat();
  ReadDirectory();
}

// Returns the first `want` bytes of a sector as a view into data_, without copying. Asking only
// for the bytes needed lets a stream end inside a truncated last sector.
std::span<const uint8_t> TCompoundFile::SectorBytes(uint32_t sector, size_t want,
                                                    const char* what) const {
  if (sector >= sector_count_)
    Damaged(std::string(what) + " refers to sector " + Num(sector) +
            ", beyond the end of the file");
  // The header takes the first slot, hence the + 1: sector 3 of 512 bytes starts at 2048. The
  // range check above ensures that the offset lies inside the file, so the subtraction below
  // cannot wrap.
  const size_t offset = (static_cast<size_t>(sector) + 1) * sector_size_;
  const size_t avail = std::min<size_t>(sector_size_, data_.size() - offset);
  if (want > avail)
    Damaged(std::string(what) + ": sector " + Num(sector) + " is truncated at the end of the file");
  return data_.subspan(offset, want);
}

void TCompoundFile::ReadFat() {
  // Only entries for sectors that exist in the file can ever be followed.
  const size_t per_sector = sector_size_ / 4;
  // One FAT sector of 512 bytes describes 128 sectors, so a file of 300 sectors needs (300 + 127)
  // / 128 = 3. Taking the smaller of this and the header's count keeps a huge claimed count from
  // driving the allocation.
  const size_t needed_fat_sectors = (sector_count_ + per_sector - 1) / per_sector;
  const size_t want = std::min<size_t>(num_fat_sectors_, needed_fat_sectors);

  std::vector<uint32_t> fat_sectors;
  fat_sectors.reserve(want);
  TByteReader h(data_.first(kHeaderSize));
  h.seek(76);
  for (size_t i = 0; i < kHeaderDifatCount && fat_sectors.size() < want; ++i) {
    const uint32_t s = h.u32le();
    // In the header a free slot ends the list, while in the DIFAT sectors below it is merely
    // skipped.
    if (s == kFreeSect || s == kEndOfChain) break;
    fat_sectors.push_back(s);
  }
  // The 109 header slots cover 109 * 128 = 13952 sectors of 512 bytes, about 7 MB; larger files
  // continue the list in a chain of DIFAT sectors.
  if (fat_sectors.size() < want) {
    std::vector<uint8_t> seen(sector_count_);
    uint32_t s = difat_start_;
    for (uint32_t n = 0; fat_sectors.size() < want && n < num_difat_sectors_; ++n) {
      if (s == kEndOfChain || s == kFreeSect) break;
      if (s >= sector_count_)
        Damaged("the DIFAT: the sector chain refers to sector " + Num(s) +
                ", beyond the end of the file");
      if (seen[s]) Damaged("the DIFAT: the sector chain has a cycle at sector " + Num(s));
      seen[s] = 1;
      TByteReader r(SectorBytes(s, sector_size_, "the DIFAT"));
      // The last four bytes of a DIFAT sector hold the number of the next one, so a 512-byte
      // sector lists 127 FAT sectors, not 128.
      for (size_t i = 0; i + 1 < per_sector && fat_sectors.size() < want; ++i) {
        const uint32_t f = r.u32le();
        if (f == kFreeSect) continue;
        fat_sectors.push_back(f);
      }
      r.seek(sector_size_ - 4);
      s = r.u32le();
    }
  }

  fat_.reserve(std::min<size_t>(fat_sectors.size() * per_sector, sector_count_));
  for (uint32_t s : fat_sectors) {
    if (s >= sector_count_)
      Damaged("FAT sector " + Num(s) + " lies beyond the end of the file");
    const size_t offset = (static_cast<size_t>(s) + 1) * sector_size_;
    const size_t avail = std::min<size_t>(sector_size_, data_.size() - offset) / 4;
    TByteReader r(data_.subspan(offset, avail * 4));
    // Entries cut off by the end of the file are filled with kFreeSect. That keeps later FAT
    // sectors at their right index, and a chain that reaches such an entry fails the range check
    // in Chain.
    for (size_t i = 0; i < per_sector && fat_.size() < sector_count_; ++i)
      fat_.push_back(i < avail ? r.u32le() : kFreeSect);
    if (fat_.size() >= sector_count_) break;
  }
}

// Follows the FAT from `start` and returns the sector numbers in order. With `bytes` equal to
// SIZE_MAX it runs to the end mark and may return an empty chain; otherwise it collects just
// enough sectors, so 1000 bytes in 512-byte sectors take 2. A chain longer than needed is
// accepted, a shorter one is an error.
std::vector<uint32_t> TCompoundFile::Chain(uint32_t start, size_t bytes, const char* what) const {
  const bool to_end = bytes == SIZE_MAX;
  const size_t need = to_end ? SIZE_MAX : (bytes + sector_size_ - 1) / sector_size_;
  std::vector<uint32_t> chain;
  if (!to_end) chain.reserve(std::min<size_t>(need, sector_count_));
  std::vector<uint8_t> seen(sector_count_);
  uint32_t s = start;
  while (chain.size() < need) {
    if (s == kEndOfChain) {
      if (to_end) break;
      Damaged(std::string(what) + ": the sector chain ends after " + Num(chain.size()) +
              " sectors, the size needs " + Num(need));
    }
    if (s >= sector_count_)
      Damaged(std::string(what) + ": the sector chain refers to sector " + Num(s) +
              ", beyond the end of the file");
    if (seen[s]) Damaged(std::string(what) + ": the sector chain has a cycle at sector " + Num(s));
    seen[s] = 1;
    chain.push_back(s);
    // This lookup also happens for the last sector needed, so that one has to be covered by the
    // FAT too.
    if (s >= fat_.size())
      Damaged(std::string(what) + ": sector " + Num(s) + " is not covered by the FAT");
    s = fat_[s];
  }
  return chain;
}

TCompoundStream TCompoundFile::ReadFatStream(uint32_t start, size_t size, const char* what) const {
  TCompoundStream out;
  // An empty stream returns before `start` is looked at, so its start sector may hold anything. It
  // also ensures that chain[0] exists below.
  if (size == 0) return out;
  if (size > data_.size())
    Damaged(std::string(what) + " claims " + Num(size) + " bytes, more than the whole file");
  const std::vector<uint32_t> chain = Chain(start, size, what);
  bool contiguous = true;
  for (size_t i = 1; i < chain.size() && contiguous; ++i) contiguous = chain[i] == chain[i - 1] + 1;
  // Sectors in a row, such as 5, 6, 7, are returned as a view without copying. The result then
  // borrows the bytes given to the constructor, which must outlive it; a scattered chain is copied
  // into owned_ instead.
  if (contiguous) {
    const size_t offset = (static_cast<size_t>(chain[0]) + 1) * sector_size_;
    if (offset + size > data_.size())
      Damaged(std::string(what) + " is truncated at the end of the file");
    out.view_ = data_.subspan(offset, size);
    return out;
  }
  out.owned_.resize(size);
  size_t done = 0;
  for (uint32_t s : chain) {
    const size_t n = std::min<size_t>(sector_size_, size - done);
    auto src = SectorBytes(s, n, what);
    std::memcpy(out.owned_.data() + done, src.data(), n);
    done += n;
  }
  return out;
}

void TCompoundFile::ReadDirectory() {
  const std::vector<uint32_t> chain = Chain(dir_start_, SIZE_MAX, "the directory");
  if (chain.empty()) Damaged("the directory is empty");
  entries_.reserve(chain.size() * (sector_size_ / kDirEntrySize));
  for (uint32_t s : chain) {
    const size_t offset = (static_cast<size_t>(s) + 1) * sector_size_;
    const size_t avail = std::min<size_t>(sector_size_, data_.size() - offset);
    // Only whole 128-byte entries are read, so a truncated last sector loses its partial entry
    // without an error.
    for (size_t e = 0; e + kDirEntrySize <= avail; e += kDirEntrySize) {
      TByteReader r(data_.subspan(offset + e, kDirEntrySize));
      TDirEntry d;
      r.seek(64);
      const uint16_t name_bytes = r.u16le();
      d.Type = r.u8();
      r.skip(1);  // red-black colour
      d.Left = r.u32le();
      d.Right = r.u32le();
      d.Child = r.u32le();
      r.seek(116);
      d.StartSector = r.u32le();
      const uint32_t size_lo = r.u32le();
      const uint32_t size_hi = r.u32le();
      // Version 3 files may leave garbage in the high half ([MS-CFB] 2.6.3).
      d.Size = sector_size_ == 512 ? size_lo : (static_cast<uint64_t>(size_hi) << 32 | size_lo);
      // The name field has 64 bytes, so a larger stated length is cut to 32 characters. The loop
      // also stops at the terminating zero, which keeps it out of Name.
      const size_t chars = std::min<size_t>(name_bytes / 2, 32);
      r.seek(0);
      for (size_t i = 0; i < chars; ++i) {
        const char16_t c = r.u16le();
        if (c == 0) break;
        d.Name.push_back(c);
      }
      entries_.push_back(std::move(d));
    }
  }
  if (entries_.empty() || entries_[0].Type != etRoot)
    Damaged("the first directory entry is not the root storage");
}

// Walks the tree of siblings under the root and returns entry indices in tree order, not sorted. A
// stack of its own avoids deep recursion on a lopsided tree. `damaged` is only ever set, so the
// caller must start it as false.
std::vector<uint32_t> TCompoundFile::RootChildren(bool* damaged) const {
  std::vector<uint32_t> out;
  std::vector<uint8_t> seen(entries_.size());
  std::vector<uint32_t> stack;
  stack.push_back(entries_[0].Child);
  while (!stack.empty()) {
    const uint32_t i = stack.back();
    stack.pop_back();
    if (i == kNoStream) continue;
    // A bad index or an entry met twice is skipped rather than thrown, so the entries that can
    // still be reached are returned.
    if (i >= entries_.size() || seen[i]) {
      *damaged = true;
      continue;
    }
    seen[i] = 1;
    out.push_back(i);
    stack.push_back(entries_[i].Left);
    stack.push_back(entries_[i].Right);
  }
  return out;
}

// Finds a stream directly under the root, ignoring case; storages of the same name are passed
// over. The fallback scan does not look at the hierarchy, so it may also return a stream from a
// nested storage.
std::optional<uint32_t> TCompoundFile::FindStream(std::u16string_view name) const {
  bool damaged = false;
  for (uint32_t i : RootChildren(&damaged))
    if (entries_[i].Type == etStream && SameName(entries_[i].Name, name)) return i;
  // A damaged sibling tree may hide the stream: look through every entry.
  if (damaged)
    for (uint32_t i = 1; i < entries_.size(); ++i)
      if (entries_[i].Type == etStream && SameName(entries_[i].Name, name)) return i;
  return std::nullopt;
}

std::vector<std::u16string> TCompoundFile::RootNames() const {
  bool damaged = false;
  std::vector<std::u16string> names;
  for (uint32_t i : RootChildren(&damaged)) names.push_back(entries_[i].Name);
  return names;
}

// Reads at most max_bytes from the start of a stream. A stream that claims more than the whole
// file is refused only if the limit exceeds the file size too, so a short prefix of it can still
// be read.
TCompoundStream TCompoundFile::ReadStream(uint32_t entry, uint64_t max_bytes) const {
  if (entry >= entries_.size()) Damaged("no directory entry " + Num(entry));
  const TDirEntry& d = entries_[entry];
  const std::string what = "stream \"" + WideToUtf8(d.Name) + "\"";
  if (d.Size > data_.size() && max_bytes > data_.size())
    Damaged(what + " claims " + Num(d.Size) + " bytes, more than the whole file");
  const size_t size = static_cast<size_t>(std::min(d.Size, max_bytes));
  // The choice rests on the full d.Size, not the limited size: a long stream stays in FAT sectors
  // even when only a few bytes are wanted. Entry 0 is the mini stream itself and is stored through
  // the FAT whatever its size.
  if (d.Size >= mini_cutoff_ || entry == 0) return ReadFatStream(d.StartSector, size, what.c_str());

  // Small streams live in the mini stream, which is the root entry's data.
  TCompoundStream out;
  if (size == 0) return out;
  const TDirEntry& root = entries_[0];
  if (root.Size > data_.size())
    Damaged("the mini stream claims " + Num(root.Size) + " bytes, more than the whole file");
  // `mini` has to stay alive as long as mini_bytes, which may point into its buffer. It and the
  // mini FAT are read again on each call for a small stream.
  const TCompoundStream mini = ReadFatStream(root.StartSector, root.Size, "the mini stream");
  const auto mini_bytes = mini.bytes();
  const std::vector<uint32_t> mf_chain = Chain(minifat_start_, SIZE_MAX, "the mini FAT");
  std::vector<uint32_t> minifat;
  minifat.reserve(mf_chain.size() * (sector_size_ / 4));
  for (uint32_t s : mf_chain) {
    TByteReader r(SectorBytes(s, sector_size_, "the mini FAT"));
    while (!r.empty()) minifat.push_back(r.u32le());
  }
  // Rounding down leaves out a partial last mini sector, so the copy below stays inside
  // mini_bytes.
  const size_t mini_count = mini_bytes.size() / kMiniSectorSize;
  std::vector<uint8_t> seen(mini_count);
  out.owned_.resize(size);
  size_t done = 0;
  uint32_t s = d.StartSector;
  while (done < size) {
    if (s == kEndOfChain)
      Damaged(what + ": the mini sector chain ends before the stream's size");
    if (s >= mini_count)
      Damaged(what + ": the mini sector chain refers to mini sector " + Num(s) +
              ", beyond the end of the mini stream");
    if (seen[s]) Damaged(what + ": the mini sector chain has a cycle at mini sector " + Num(s));
    seen[s] = 1;
    // A stream of 150 bytes takes three mini sectors and copies 64, 64 and 22 bytes.
    const size_t n = std::min<size_t>(kMiniSectorSize, size - done);
    std::memcpy(out.owned_.data() + done, mini_bytes.data() + static_cast<size_t>(s) * kMiniSectorSize, n);
    done += n;
    // Leaving before the lookup means that the last mini sector needs no mini FAT entry, unlike
    // the last sector in Chain.
    if (done == size) break;
    if (s >= minifat.size())
      Damaged(what + ": mini sector " + Num(s) + " is not covered by the mini FAT");
    s = minifat[s];
  }
  return out;
}
