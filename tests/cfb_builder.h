// Builds small [MS-CFB] compound files in memory for tests and fuzz inputs.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Lays out a compound file from named streams: directory, mini FAT, mini stream, regular streams,
// then FAT and DIFAT sectors, with the header put in front at the end. Sectors and FAT entries
// grow side by side, so a sector number indexes both. The result also records where things landed,
// so that a test can find a sector, FAT entry or directory entry again and overwrite it. Numbers
// are copied in host byte order, which must be little-endian.
struct TTestStream {
  std::u16string Name;
  std::vector<uint8_t> Data;
};

struct TBuiltCompoundFile {
  std::vector<uint8_t> Bytes;
  uint32_t SectorSize = 512;
  std::vector<uint32_t> FatSectors;
  std::vector<uint32_t> DifatSectors;
  uint32_t DirStart = 0;
  std::map<std::u16string, uint32_t> StartSector;  // regular streams only
  // Entry 0 is the root, so the first stream has index 1.
  std::map<std::u16string, uint32_t> DirIndex;

  // The header fills the first sector-sized block, so with 512 bytes sector 3 starts at 2048.
  size_t SectorOffset(uint32_t s) const { return (size_t(s) + 1) * SectorSize; }
  void Put32(size_t off, uint32_t v) { std::memcpy(Bytes.data() + off, &v, 4); }
  // Rewrites the FAT entry of sector s.
  void SetFat(uint32_t s, uint32_t next) {
    // A 512-byte FAT sector holds 128 entries, so the entry of sector 130 is at byte 8 of
    // FatSectors[1].
    const uint32_t per = SectorSize / 4;
    Put32(SectorOffset(FatSectors[s / per]) + 4 * (s % per), next);
  }
  size_t DirEntryOffset(uint32_t index) const {
    return SectorOffset(DirStart) + 128 * size_t(index);  // directory sectors are contiguous
  }
};

// Streams of at least 4096 bytes go to regular sectors, smaller ones to the
// mini stream. With interleave the sectors of the regular streams alternate,
// so no stream is contiguous.
inline TBuiltCompoundFile BuildCompoundFile(const std::vector<TTestStream>& streams,
                                            uint32_t sector_size = 512, bool interleave = false) {
  constexpr uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSect = 0xFFFFFFFD,
                     kDifSect = 0xFFFFFFFC;
  TBuiltCompoundFile out;
  out.SectorSize = sector_size;
  std::vector<std::vector<uint8_t>> sectors;
  std::vector<uint32_t> fat;
  // Appends a zero-padded sector that ends its own chain and returns its number; n must not exceed
  // sector_size.
  auto alloc_one = [&](const uint8_t* p, size_t n) {
    std::vector<uint8_t> sec(sector_size, 0);
    if (n) std::memcpy(sec.data(), p, n);
    sectors.push_back(std::move(sec));
    fat.push_back(kEnd);
    return uint32_t(sectors.size() - 1);
  };
  // Links each new sector from the one before; the last keeps the end mark set by alloc_one. Empty
  // data takes no sector and yields kEnd.
  auto alloc_chain = [&](const std::vector<uint8_t>& data) -> uint32_t {
    if (data.empty()) return kEnd;
    uint32_t first = kEnd, prev = kEnd;
    for (size_t off = 0; off < data.size(); off += sector_size) {
      const uint32_t s = alloc_one(data.data() + off, std::min<size_t>(sector_size, data.size() - off));
      if (prev == kEnd) first = s; else fat[prev] = s;
      prev = s;
    }
    return first;
  };

  // The directory is allocated first, as zeros, which keeps its sectors contiguous; its entries
  // are written once all start sectors are known. Six streams and the root make 896 bytes, so two
  // sectors of 512.
  const uint32_t entries = uint32_t(streams.size() + 1);
  const uint32_t dir_sectors = (entries * 128 + sector_size - 1) / sector_size;
  std::vector<uint8_t> dir_placeholder(size_t(dir_sectors) * sector_size, 0);
  out.DirStart = alloc_chain(dir_placeholder);

  // Mini stream and mini FAT.
  std::vector<uint8_t> mini;
  std::vector<uint32_t> minifat;
  std::vector<uint32_t> start(streams.size(), kEnd);
  for (size_t i = 0; i < streams.size(); ++i) {
    const auto& d = streams[i].Data;
    if (d.size() >= 4096 || d.empty()) continue;
    // Mini sectors have 64 bytes. A 100-byte stream after a 10-byte one starts at mini sector 1
    // and takes two, with mini FAT entries 2 and kEnd.
    const uint32_t first = uint32_t(mini.size() / 64);
    const uint32_t n = uint32_t((d.size() + 63) / 64);
    mini.insert(mini.end(), d.begin(), d.end());
    mini.resize(size_t(first + n) * 64, 0);
    for (uint32_t k = 0; k < n; ++k) minifat.push_back(k + 1 < n ? first + k + 1 : kEnd);
    start[i] = first;
  }
  uint32_t minifat_start = kEnd;
  if (!minifat.empty()) {
    std::vector<uint8_t> mf(minifat.size() * 4);
    std::memcpy(mf.data(), minifat.data(), mf.size());
    // Bytes of 0xFF make the unused entries equal to kFree.
    mf.resize((mf.size() + sector_size - 1) / sector_size * sector_size, 0xFF);
    minifat_start = alloc_chain(mf);
  }
  // The mini stream is itself a chain of regular sectors, which the root entry points to.
  const uint32_t mini_start = alloc_chain(mini);

  // Regular streams.
  std::vector<size_t> big;
  for (size_t i = 0; i < streams.size(); ++i)
    if (streams[i].Data.size() >= 4096) big.push_back(i);
  if (!interleave) {
    for (size_t i : big) start[i] = alloc_chain(streams[i].Data);
  } else {
    // Each round takes one sector from every stream that has data left; prev holds a stream's last
    // sector so that the next one can be linked to it.
    std::vector<size_t> off(streams.size(), 0);
    std::vector<uint32_t> prev(streams.size(), kEnd);
    bool any = true;
    while (any) {
      any = false;
      for (size_t i : big) {
        const auto& d = streams[i].Data;
        if (off[i] >= d.size()) continue;
        any = true;
        const uint32_t s = alloc_one(d.data() + off[i], std::min<size_t>(sector_size, d.size() - off[i]));
        if (prev[i] == kEnd) start[i] = s; else fat[prev[i]] = s;
        prev[i] = s;
        off[i] += sector_size;
      }
    }
  }
  for (size_t i : big) out.StartSector[streams[i].Name] = start[i];

  // FAT sectors at the end; past the header's 109 slots they are listed in
  // DIFAT sectors (per - 1 entries each, the last word links the next one).
  const uint32_t per = sector_size / 4;
  uint32_t nfat = 1, ndifat = 0;
  // The FAT must also cover its own sectors and those of the DIFAT, so nfat grows until all fit.
  // With 200 sectors of 512 bytes one FAT sector covers only 128; two cover 256, enough for 202.
  for (;;) {
    ndifat = nfat > 109 ? (nfat - 109 + per - 2) / (per - 1) : 0;
    if ((sectors.size() + nfat + ndifat + per - 1) / per <= nfat) break;
    ++nfat;
  }
  for (uint32_t k = 0; k < nfat; ++k) out.FatSectors.push_back(alloc_one(nullptr, 0));
  for (uint32_t k = 0; k < ndifat; ++k) out.DifatSectors.push_back(alloc_one(nullptr, 0));
  for (uint32_t s : out.FatSectors) fat[s] = kFatSect;
  for (uint32_t s : out.DifatSectors) fat[s] = kDifSect;
  // No sector may be allocated after this: the padded table is copied out next, and alloc_one
  // would append behind the padding.
  fat.resize(size_t(nfat) * per, kFree);
  for (uint32_t k = 0; k < nfat; ++k)
    std::memcpy(sectors[out.FatSectors[k]].data(), fat.data() + size_t(k) * per, sector_size);
  for (uint32_t k = 0; k < ndifat; ++k) {
    uint8_t* d = sectors[out.DifatSectors[k]].data();
    for (uint32_t i = 0; i + 1 < per; ++i) {
      const size_t idx = 109 + size_t(k) * (per - 1) + i;
      const uint32_t v = idx < nfat ? out.FatSectors[idx] : kFree;
      std::memcpy(d + 4 * i, &v, 4);
    }
    const uint32_t next = k + 1 < ndifat ? out.DifatSectors[k + 1] : kEnd;
    std::memcpy(d + sector_size - 4, &next, 4);
  }

  // Directory: the root, then the streams chained as right siblings.
  auto put_entry = [&](uint32_t index, const std::u16string& name, uint8_t type, uint32_t right,
                       uint32_t child, uint32_t first, uint64_t size) {
    // Four entries fit in 512 bytes, so index 5 lies at byte 128 of the second directory sector.
    uint8_t* e = sectors[out.DirStart + index * 128 / sector_size].data() + (index * 128) % sector_size;
    for (size_t k = 0; k < name.size() && k < 31; ++k) {
      e[2 * k] = uint8_t(name[k]);
      e[2 * k + 1] = uint8_t(name[k] >> 8);
    }
    // The length counts bytes with the closing zero: the 10 characters of "Root Entry" give 22.
    // Names are cut at 31 characters to leave room for that zero.
    const uint16_t nb = uint16_t((std::min<size_t>(name.size(), 31) + 1) * 2);
    std::memcpy(e + 64, &nb, 2);
    e[66] = type;
    e[67] = 1;
    const uint32_t none = kFree;
    std::memcpy(e + 68, &none, 4);
    std::memcpy(e + 72, &right, 4);
    std::memcpy(e + 76, &child, 4);
    std::memcpy(e + 116, &first, 4);
    std::memcpy(e + 120, &size, 8);
  };
  put_entry(0, u"Root Entry", 5, kFree, streams.empty() ? kFree : 1, mini_start, mini.size());
  for (uint32_t i = 0; i < streams.size(); ++i) {
    put_entry(i + 1, streams[i].Name, 2, i + 1 < streams.size() ? i + 2 : kFree, kFree, start[i],
              streams[i].Data.size());
    out.DirIndex[streams[i].Name] = i + 1;
  }
  // Unused entries keep type 0, but their left, right and child links must read as none, not as
  // entry 0.
  for (uint32_t i = entries; i < dir_sectors * sector_size / 128; ++i) {
    uint8_t* e = sectors[out.DirStart + i * 128 / sector_size].data() + (i * 128) % sector_size;
    std::memset(e + 68, 0xFF, 12);
  }

  // Header.
  std::vector<uint8_t> h(sector_size, 0);
  const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(h.data(), sig, 8);
  auto p16 = [&](size_t o, uint16_t v) { std::memcpy(h.data() + o, &v, 2); };
  auto p32 = [&](size_t o, uint32_t v) { std::memcpy(h.data() + o, &v, 4); };
  p16(24, 0x3E);
  // Version 3 goes with 512-byte sectors and version 4 with 4096; the 9 and 12 below are the
  // matching powers of two. No other sector size gets a valid header.
  p16(26, sector_size == 512 ? 3 : 4);
  p16(28, 0xFFFE);
  p16(30, sector_size == 512 ? 9 : 12);
  p16(32, 6);
  // Version 3 requires a directory sector count of zero.
  p32(40, sector_size == 512 ? 0 : dir_sectors);
  p32(44, nfat);
  p32(48, out.DirStart);
  p32(56, 4096);
  p32(60, minifat_start);
  p32(64, minifat.empty() ? 0 : uint32_t((minifat.size() * 4 + sector_size - 1) / sector_size));
  p32(68, ndifat ? out.DifatSectors[0] : kEnd);
  p32(72, ndifat);
  for (size_t k = 0; k < 109; ++k) p32(76 + 4 * k, k < nfat ? out.FatSectors[k] : kFree);

  out.Bytes = std::move(h);
  for (auto& s : sectors) out.Bytes.insert(out.Bytes.end(), s.begin(), s.end());
  return out;
}
