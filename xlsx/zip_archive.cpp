#include "xlsx/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "platform/deflate.h"
#include "workbook/byte_reader.h"
#include "workbook/mapped_file.h"
#include "workbook/types.h"

namespace {

constexpr uint32_t kSigLocal = 0x04034B50;     // "PK" 3 4
constexpr uint32_t kSigEndOfDir = 0x06054B50;  // "PK" 5 6
constexpr uint32_t kSigDescriptor = 0x08074B50;  // "PK" 7 8
constexpr uint32_t kSigCentral = 0x02014B50;     // "PK" 1 2
constexpr uint32_t kSigZip64EndOfDir = 0x06064B50;
constexpr uint32_t kSigZip64Locator = 0x07064B50;
constexpr uint32_t kZip64Marker = 0xFFFFFFFF;
constexpr size_t kEndOfDirSize = 22;
constexpr size_t kCentralHeaderSize = 46;

// Deflate cannot expand input by more than about 1032:1 (a 258-byte match
// costs at least two bits). A declared size above this can never be produced
// by the entry's data, so nothing is allocated for it.
constexpr uint64_t kMaxDeflateRatio = 1032;

bool DeclaredSizePossible(const TZipEntryData& e) {
  if (e.Method == 0) return e.UncompressedSize <= e.Packed.size();
  return e.UncompressedSize <= e.Packed.size() * kMaxDeflateRatio + 1024;
}

// The values a ZIP64 extended-information field (id 1) gives for the header
// fields that hold the 0xFFFFFFFF marker, in the order APPNOTE 4.5.3 gives
// them. False when the field is missing or too short.
bool ReadZip64Field(std::string_view extra, uint64_t* usize, uint64_t* csize, uint64_t* offset) {
  size_t p = 0;
  while (p + 4 <= extra.size()) {
    auto u16 = [&](size_t at) {
      return static_cast<uint16_t>(static_cast<uint8_t>(extra[at]) | static_cast<uint8_t>(extra[at + 1]) << 8);
    };
    uint16_t id = u16(p), len = u16(p + 2);
    p += 4;
    if (len > extra.size() - p) return false;
    if (id == 1) {
      size_t q = p, end = p + len;
      for (uint64_t* v : {usize, csize, offset}) {
        if (!v) continue;
        if (q + 8 > end) return false;
        uint64_t x = 0;
        for (int k = 7; k >= 0; --k) x = x << 8 | static_cast<uint8_t>(extra[q + k]);
        *v = x;
        q += 8;
      }
      return true;
    }
    p += len;
  }
  return false;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

TZipCompressionType CompressionTypeOf(uint16_t method, uint16_t flags) {
  if (method != 8 && method != 9) return ctUnknown;
  switch (flags & 6) {
    case 0: return ctNormal;
    case 2: return ctMaximum;
    case 4: return ctFast;
    default: return ctSuperFast;
  }
}

// The name of a compression method of APPNOTE 4.4.5, for messages.
std::string CompressionMethodName(uint16_t method) {
  switch (method) {
    case 1: return "method 1 (Shrink)";
    case 2: case 3: case 4: case 5: return "method " + std::to_string(method) + " (Reduce)";
    case 6: return "method 6 (Implode)";
    case 9: return "method 9 (Deflate64)";
    case 12: return "method 12 (BZIP2)";
    case 14: return "method 14 (LZMA)";
    case 93: return "method 93 (Zstandard)";
    case 95: return "method 95 (XZ)";
    case 98: return "method 98 (PPMd)";
    case 99: return "method 99 (AES encryption)";
    default: return "method " + std::to_string(method);
  }
}

void SetDerived(TZelZipEntriesEntry& e) {
  const auto& c = e.FCentralDirectoryFile;
  e.FIsEncrypted = c.GeneralPurposeBitFlag & 1;
  e.FIsFolder = c.ExternalFileAttributes & 16;
  e.FCompressionType = CompressionTypeOf(c.CompressionMethod, c.GeneralPurposeBitFlag);
}

// Reads a local header at pos (signature included). Returns false when the
// signature is wrong or the header runs past the data.
bool ReadLocalHeader(std::span<const uint8_t> data, size_t pos, TLocalFile& lf, std::string* name,
                     size_t* data_start, std::string_view* extra = nullptr) {
  try {
    TByteReader r(data);
    r.seek(pos);
    TLocalFile h;
    h.LocalFileHeaderSignature = r.u32le();
    if (h.LocalFileHeaderSignature != kSigLocal) return false;
    h.VersionNeededToExtract = r.u16le();
    h.GeneralPurposeBitFlag = r.u16le();
    h.CompressionMethod = r.u16le();
    h.LastModFileTimeDate = r.u32le();
    h.Crc32 = r.u32le();
    h.CompressedSize = r.u32le();
    h.UncompressedSize = r.u32le();
    h.FilenameLength = r.u16le();
    h.ExtraFieldLength = r.u16le();
    auto n = r.bytes(h.FilenameLength);
    auto x = r.bytes(h.ExtraFieldLength);
    if (name) name->assign(reinterpret_cast<const char*>(n.data()), n.size());
    if (extra) *extra = std::string_view(reinterpret_cast<const char*>(x.data()), x.size());
    if (data_start) *data_start = r.pos();
    lf = h;
    return true;
  } catch (const EXLSError&) {
    return false;
  }
}

}  // namespace

void RaiseDamaged(const std::string& name, const std::string& what) {
  throw EXLSError("The file is damaged: " + name + " " + what + ".");
}

void TByteSource::Finish() {
  uint8_t sink[4096];
  while (Fill(sink, sizeof sink)) {
  }
}

size_t TSpanSource::Fill(uint8_t* dst, size_t cap) {
  size_t n = std::min(cap, d_.size() - pos_);
  if (n) std::memcpy(dst, d_.data() + pos_, n);
  pos_ += n;
  return n;
}

// ---------------------------------------------------------------------------
// Opening

void TXLSZipArchive::Close() {
  data_ = {};
  entries_.clear();
  norm_names_.clear();
  is_zip_ = false;
  central_dir_ = false;
  bad_entries_ = false;
  local_header_num_files_ = 0;
  eocd_pos_ = 0;
  central_offset_ = 0;
  central_end_ = 0;
  scan_end_ = 0;
}

void TXLSZipArchive::LoadFromStream(std::span<const uint8_t> data) {
  Close();
  data_ = data;
  size_t eocd = 0;
  if (FindEndOfCentralDir(eocd) && ReadCentralDir(eocd)) {
    eocd_pos_ = eocd;
    is_zip_ = true;
    central_dir_ = true;
    ReadLocalHeaders();
  } else {
    // No directory, or one that cannot be read: the entries are recovered
    // from their local headers. Extraction checks every one of them.
    entries_.clear();
    ScanLocalHeaders();
    if (!entries_.empty()) {
      is_zip_ = true;
      bad_entries_ = true;
    }
  }
  if (entries_.empty()) {
    Close();
    return;
  }
  norm_names_.reserve(entries_.size());
  for (const auto& e : entries_) norm_names_.push_back(NormalizeName(e.FCentralDirectoryFile.FileName));
}

// The record is searched backwards in up to three windows of growing size;
// the first match, the one nearest the end, wins.
bool TXLSZipArchive::FindEndOfCentralDir(size_t& found) const {
  const size_t size = data_.size();
  if (size < kEndOfDirSize) return false;
  auto try_window = [&](int64_t start, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
      int64_t p = start - i;
      if (p < 0) return false;
      uint32_t sig;
      std::memcpy(&sig, data_.data() + p, 4);
      if (sig == kSigEndOfDir) {
        found = static_cast<size_t>(p);
        return true;
      }
    }
    return false;
  };
  const int64_t s = static_cast<int64_t>(size);
  if (try_window(s - 22, std::min<int64_t>(256, s))) return true;
  if (size >= 1024 && try_window(s - 278, 1024)) return true;
  if (size >= 65536 && try_window(s - 1046, 65536)) return true;
  return false;
}

bool TXLSZipArchive::ReadCentralDir(size_t eocd) {
  try {
    TByteReader r(data_);
    r.seek(eocd + 8);
    uint64_t count = r.u16le();
    r.seek(eocd + 16);
    uint64_t offset = r.u32le();
    // A ZIP64 archive keeps the true count and offset in its own record,
    // found through the locator just before this one.
    if ((count == 0xFFFF || offset == kZip64Marker) && eocd >= 20) {
      r.seek(eocd - 20);
      if (r.u32le() == kSigZip64Locator) {
        r.skip(4);
        uint64_t at = r.u64le();
        if (at < data_.size()) {
          r.seek(static_cast<size_t>(at));
          if (r.u32le() == kSigZip64EndOfDir) {
            r.seek(static_cast<size_t>(at) + 24);
            count = r.u64le();
            r.seek(static_cast<size_t>(at) + 48);
            offset = r.u64le();
          }
        }
      }
    }
    if (offset > data_.size()) return false;
    central_offset_ = offset;
    r.seek(static_cast<size_t>(offset));
    // Every header takes at least 46 bytes, which bounds the reservation.
    entries_.reserve(std::min<size_t>(count, r.remaining() / kCentralHeaderSize));
    for (unsigned i = 0; i < count; ++i) {
      TZelZipEntriesEntry e;
      auto& c = e.FCentralDirectoryFile;
      // A directory without its signatures is no directory: the local
      // headers are scanned instead.
      if (r.u32le() != kSigCentral) return false;
      c.VersionMadeBy = r.u16le();
      c.VersionNeededToExtract = r.u16le();
      c.GeneralPurposeBitFlag = r.u16le();
      c.CompressionMethod = r.u16le();
      c.LastModFileTimeDate = r.u32le();
      c.Crc32 = r.u32le();
      c.CompressedSize = r.u32le();
      c.UncompressedSize = r.u32le();
      uint16_t name_len = r.u16le(), extra_len = r.u16le(), comment_len = r.u16le();
      c.DiskNumberStart = r.u16le();
      c.InternalFileAttributes = r.u16le();
      c.ExternalFileAttributes = r.u32le();
      c.RelativeOffsetOfLocalHeader = r.u32le();
      auto n = r.bytes(name_len);
      c.FileName.assign(reinterpret_cast<const char*>(n.data()), n.size());
      auto x = r.bytes(extra_len);
      c.ExtraField.assign(reinterpret_cast<const char*>(x.data()), x.size());
      auto m = r.bytes(comment_len);
      c.FileComment.assign(reinterpret_cast<const char*>(m.data()), m.size());
      SetDerived(e);
      if (c.UncompressedSize == kZip64Marker || c.CompressedSize == kZip64Marker ||
          c.RelativeOffsetOfLocalHeader == kZip64Marker) {
        e.FIsZip64 = true;
        uint64_t u = c.UncompressedSize, k = c.CompressedSize, o = c.RelativeOffsetOfLocalHeader;
        if (!ReadZip64Field(c.ExtraField, c.UncompressedSize == kZip64Marker ? &u : nullptr,
                            c.CompressedSize == kZip64Marker ? &k : nullptr,
                            c.RelativeOffsetOfLocalHeader == kZip64Marker ? &o : nullptr) ||
            u >= kZip64Marker || k >= kZip64Marker || o >= kZip64Marker) {
          e.FZip64Large = true;
        } else {
          c.UncompressedSize = static_cast<uint32_t>(u);
          c.CompressedSize = static_cast<uint32_t>(k);
          c.RelativeOffsetOfLocalHeader = static_cast<uint32_t>(o);
        }
      }
      entries_.push_back(std::move(e));
    }
    central_end_ = r.pos();
    return entries_.size() == count;
  } catch (const EXLSError&) {
    return false;
  }
}

void TXLSZipArchive::ReadLocalHeaders() {
  for (auto& e : entries_) {
    if (!ReadLocalHeader(data_, e.FCentralDirectoryFile.RelativeOffsetOfLocalHeader, e.FLocalFile,
                         nullptr, nullptr)) {
      e.FLocalFile = TLocalFile{};
      bad_entries_ = true;
    }
  }
}

// Without an end-of-central-directory record the entries are collected from
// the local headers, front to back. An entry written with a data descriptor
// (flag bit 3) has no sizes in its local header: a Deflate entry is inflated
// to find where its data ends, and the descriptor that follows gives the sizes.
void TXLSZipArchive::ScanLocalHeaders() {
  size_t pos = 0;
  while (pos + 4 <= data_.size()) {
    TLocalFile lf;
    std::string name;
    std::string_view extra;
    size_t start = 0;
    if (!ReadLocalHeader(data_, pos, lf, &name, &start, &extra)) break;
    bool zip64 = false;
    if (lf.CompressedSize == kZip64Marker || lf.UncompressedSize == kZip64Marker) {
      // A ZIP64 local header carries both sizes in its extra field.
      uint64_t u = 0, k = 0;
      zip64 = true;
      // An entry of 4 GB or more is no part of a workbook; the scan ends.
      if (!ReadZip64Field(extra, &u, &k, nullptr) || u >= kZip64Marker || k >= kZip64Marker) {
        break;
      } else {
        lf.UncompressedSize = static_cast<uint32_t>(u);
        lf.CompressedSize = static_cast<uint32_t>(k);
      }
    }
    uint64_t packed = lf.CompressedSize;
    uint32_t unpacked = lf.UncompressedSize;
    if ((lf.GeneralPurposeBitFlag & 8) && packed == 0) {
      if (lf.CompressionMethod != 8) break;
      z_stream z{};
      if (inflateInit2(&z, -MAX_WBITS) != Z_OK) break;
      std::vector<uint8_t> sink(64 * 1024);
      z.next_in = const_cast<uint8_t*>(data_.data() + start);
      z.avail_in = static_cast<uInt>(std::min<size_t>(data_.size() - start, UINT32_MAX));
      int rc = Z_OK;
      uint64_t total = 0;
      while (rc == Z_OK) {
        z.next_out = sink.data();
        z.avail_out = static_cast<uInt>(sink.size());
        rc = inflate(&z, Z_NO_FLUSH);
        total += sink.size() - z.avail_out;
        if (rc == Z_BUF_ERROR || total > UINT32_MAX) break;
      }
      packed = z.total_in;
      inflateEnd(&z);
      if (rc != Z_STREAM_END) break;
      unpacked = static_cast<uint32_t>(total);
      lf.CompressedSize = static_cast<uint32_t>(packed);
      lf.UncompressedSize = unpacked;
      // Optional descriptor: [signature] crc32, compressed size, uncompressed size.
      size_t after = start + packed;
      TByteReader r(data_);
      try {
        r.seek(after);
        uint32_t first = r.u32le();
        // ZIP64 descriptors hold 8-byte sizes.
        size_t skip_len = (first == kSigDescriptor ? 16 : 12) + (zip64 ? 8 : 0);
        if (first == kSigDescriptor) lf.Crc32 = r.u32le(); else lf.Crc32 = first;
        r.seek(after);
        r.skip(skip_len);
        packed += skip_len;
      } catch (const EXLSError&) {
      }
    }
    if (packed > data_.size() - start) break;
    TZelZipEntriesEntry e;
    auto& c = e.FCentralDirectoryFile;
    c.VersionMadeBy = 20;
    c.VersionNeededToExtract = lf.VersionNeededToExtract;
    c.GeneralPurposeBitFlag = lf.GeneralPurposeBitFlag;
    c.CompressionMethod = lf.CompressionMethod;
    c.LastModFileTimeDate = lf.LastModFileTimeDate;
    c.Crc32 = lf.Crc32;
    c.CompressedSize = lf.CompressedSize;
    c.UncompressedSize = lf.UncompressedSize;
    c.FileName = name;
    c.ExternalFileAttributes = !name.empty() && name.back() == '/' ? 16 : 32;
    c.RelativeOffsetOfLocalHeader = static_cast<uint32_t>(pos);
    e.FLocalFile = lf;
    SetDerived(e);
    e.FIsZip64 = zip64;
    entries_.push_back(std::move(e));
    ++local_header_num_files_;
    if (pos > UINT32_MAX) break;
    pos = start + packed;
  }
  scan_end_ = pos;
}

// ---------------------------------------------------------------------------
// Lookup

std::string TXLSZipArchive::NormalizeName(std::string_view in) {
  std::string s(in);
  std::replace(s.begin(), s.end(), '\\', '/');
  size_t p = s.find(":/");
  if (p != std::string::npos) s.erase(0, p + 2);
  p = s.find("//");
  if (p != std::string::npos) {
    s.erase(0, p + 2);
    for (int k = 0; k < 2; ++k) {
      size_t q = s.find('/');
      if (q == std::string::npos) {
        s.clear();
        break;
      }
      s.erase(0, q + 1);
    }
  }
  return s;
}

int TXLSZipArchive::Find(std::string_view name) const {
  std::string want = NormalizeName(name);
  if (!want.empty() && want[0] == '/') want.erase(0, 1);
  for (size_t i = 0; i < norm_names_.size(); ++i)
    if (EqualNoCase(norm_names_[i], want)) return static_cast<int>(i);
  return -1;
}

// ---------------------------------------------------------------------------
// Ambiguity

namespace {

constexpr const char* kSecondArchive = "The file is damaged: it holds more than one ZIP archive.";

// Whether bytes [from, to) hold the signature of a local header, a central
// header or an end-of-central-directory record.
bool HoldsSignature(std::span<const uint8_t> d, size_t from, size_t to) {
  to = std::min(to, d.size());
  while (from + 4 <= to) {
    const void* hit = std::memchr(d.data() + from, 'P', to - 3 - from);
    if (!hit) return false;
    const size_t at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - d.data());
    if (d[at + 1] == 'K' && ((d[at + 2] == 3 && d[at + 3] == 4) || (d[at + 2] == 1 && d[at + 3] == 2) ||
                             (d[at + 2] == 5 && d[at + 3] == 6)))
      return true;
    from = at + 1;
  }
  return false;
}

uint32_t U32At(std::span<const uint8_t> d, size_t at) {
  uint32_t v;
  std::memcpy(&v, d.data() + at, 4);
  return v;
}

uint16_t U16At(std::span<const uint8_t> d, size_t at) { return static_cast<uint16_t>(d[at] | d[at + 1] << 8); }

}  // namespace

void TXLSZipArchive::CheckUnambiguous() const {
  CheckSecondArchive();
  // Lookup ignores letter case: two names that differ only in it are one.
  std::vector<std::pair<std::string, int>> names;
  names.reserve(norm_names_.size());
  for (size_t i = 0; i < norm_names_.size(); ++i) {
    const std::string& n = norm_names_[i];
    if (!n.empty() && n.back() == '/') continue;  // folders hold nothing
    std::string key(n);
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    names.emplace_back(std::move(key), static_cast<int>(i));
  }
  std::sort(names.begin(), names.end());
  for (size_t i = 1; i < names.size(); ++i)
    if (names[i].first == names[i - 1].first) {
      const int first = std::min(names[i].second, names[i - 1].second);
      throw EXLSError("The file is damaged: it holds two entries named " + GetName(first) + ".");
    }
}

// One archive fills its bytes: the entries' headers and data, then the
// directory and its end record. Another archive written before, between or
// after them shows in the bytes no entry accounts for, or as a second end
// record whose comment would hold the one found.
void TXLSZipArchive::CheckSecondArchive() const {
  if (central_dir_) {
    std::vector<std::pair<size_t, size_t>> spans;  // [header, end of data and descriptor)
    spans.reserve(entries_.size());
    for (const auto& e : entries_) {
      const auto& c = e.FCentralDirectoryFile;
      TLocalFile lf;
      size_t start = 0;
      if (!ReadLocalHeader(data_, c.RelativeOffsetOfLocalHeader, lf, nullptr, &start)) {
        // A local header that begins where the directory says but does not
        // read (a name or extra field running past the file) is the damage
        // of that entry: its bytes, left unaccounted for, would hold its own
        // signature and pass for another archive.
        if (c.RelativeOffsetOfLocalHeader + size_t{4} <= data_.size() &&
            U32At(data_, c.RelativeOffsetOfLocalHeader) == kSigLocal)
          RaiseDamaged(c.FileName, "has no valid local header");
        continue;
      }
      size_t end = start + std::min<size_t>(c.CompressedSize, data_.size() - start);
      if ((c.GeneralPurposeBitFlag & 8) && end + 4 <= data_.size()) {
        if (U32At(data_, end) == kSigDescriptor) end += 4;
        end = std::min(data_.size(), end + (e.FIsZip64 ? 20 : 12));
      }
      spans.emplace_back(c.RelativeOffsetOfLocalHeader, end);
    }
    std::sort(spans.begin(), spans.end());
    size_t at = 0;
    for (const auto& [from, to] : spans) {
      if (from > at && HoldsSignature(data_, at, from)) throw EXLSError(kSecondArchive);
      at = std::max(at, to);
    }
    if (central_offset_ > at && HoldsSignature(data_, at, static_cast<size_t>(central_offset_)))
      throw EXLSError(kSecondArchive);
    // Between the directory and its end record only the ZIP64 records.
    if (eocd_pos_ > central_end_ && HoldsSignature(data_, central_end_, eocd_pos_)) throw EXLSError(kSecondArchive);
    const size_t after = eocd_pos_ + kEndOfDirSize + U16At(data_, eocd_pos_ + 20);
    if (after < data_.size() && HoldsSignature(data_, after, data_.size())) throw EXLSError(kSecondArchive);
    size_t other = 0;
    if (FindEndOfCentralDirBefore(eocd_pos_, other)) throw EXLSError(kSecondArchive);
    return;
  }
  if (!is_zip_) return;
  // The local-header scan stopped at the first thing that is no local
  // header: a directory and its end record may follow, and nothing after.
  size_t p = scan_end_;
  try {
    TByteReader r(data_);
    r.seek(p);
    while (r.remaining() >= 4 && U32At(data_, r.pos()) == kSigCentral) {
      r.seek(r.pos() + 28);
      const size_t n = r.u16le(), x = r.u16le(), m = r.u16le();
      r.seek(r.pos() + 12);
      r.skip(n + x + m);
    }
    if (r.remaining() >= 4 && U32At(data_, r.pos()) == kSigZip64EndOfDir) {
      r.skip(4);
      const uint64_t size = r.u64le();
      if (size > r.remaining()) return;
      r.skip(static_cast<size_t>(size));
    }
    if (r.remaining() >= 4 && U32At(data_, r.pos()) == kSigZip64Locator) r.skip(20);
    if (r.remaining() >= 4 && U32At(data_, r.pos()) == kSigEndOfDir) {
      r.seek(r.pos() + 20);
      r.skip(r.u16le());
    }
    p = r.pos();
  } catch (const EXLSError&) {
    return;  // a cut directory: nothing follows it
  }
  TLocalFile lf;
  if (p > scan_end_ && ReadLocalHeader(data_, p, lf, nullptr, nullptr)) throw EXLSError(kSecondArchive);
}

// Another end record before `before` whose comment reaches over it.
bool TXLSZipArchive::FindEndOfCentralDirBefore(size_t before, size_t& found) const {
  size_t p = before > 0xFFFF + kEndOfDirSize ? before - 0xFFFF - kEndOfDirSize : 0;
  const size_t end = std::min(before, data_.size() - kEndOfDirSize + 1);
  while (p < end) {
    const void* hit = std::memchr(data_.data() + p, 'P', end - p);
    if (!hit) return false;
    p = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data_.data());
    if (U32At(data_, p) == kSigEndOfDir && p + kEndOfDirSize + U16At(data_, p + 20) > before) {
      found = p;
      return true;
    }
    ++p;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Extraction

TZipEntryData TXLSZipArchive::Locate(int index) const {
  const auto& e = entries_.at(index);
  const auto& c = e.FCentralDirectoryFile;
  TZipEntryData d;
  d.Name = c.FileName;
  d.Method = c.CompressionMethod;
  d.UncompressedSize = c.UncompressedSize;
  d.Crc32 = c.Crc32;
  if (e.FIsEncrypted)
    throw EXLSError("Cannot process this file: " + c.FileName +
                    " is an encrypted ZIP entry, which this reader cannot read");
  if (c.CompressionMethod != 0 && c.CompressionMethod != 8)
    throw EXLSError("Cannot process this file: " + c.FileName + " is compressed with " +
                    CompressionMethodName(c.CompressionMethod) +
                    ", which this reader cannot read (only stored and Deflate entries)");
  if (e.FZip64Large) throw EXLSError("Cannot process this file: " + c.FileName + " is a ZIP64 entry of 4 GB or more");
  // Sizes come from the central directory, also when flag bit 3 announces a
  // data descriptor.
  TLocalFile lf;
  size_t start = 0;
  d.Where = TZipEntryData::zdNoLocalHeader;
  if (!ReadLocalHeader(data_, c.RelativeOffsetOfLocalHeader, lf, nullptr, &start)) {
    // A header cut off by the end of the file is an incomplete entry.
    if (c.RelativeOffsetOfLocalHeader + size_t{30} > data_.size() &&
        c.RelativeOffsetOfLocalHeader < data_.size())
      d.Where = TZipEntryData::zdPastEnd;
    return d;
  }
  d.Where = TZipEntryData::zdPastEnd;
  if (c.CompressedSize > data_.size() - start) return d;
  d.Packed = data_.subspan(start, c.CompressedSize);
  d.Where = TZipEntryData::zdPresent;
  return d;
}

void TXLSZipArchive::Read(std::string_view name, std::vector<uint8_t>& dest) const {
  int i = Find(name);
  if (i < 0) throw EXLSError("Can not find file " + std::string(name) + " in ZIP");
  ExtractToStream(i, dest);
}

// The whole entry is produced or an error is raised: dest is then empty.
void TXLSZipArchive::ExtractToStream(int index, std::vector<uint8_t>& dest) const {
  dest.clear();
  TZipEntryData d = Locate(index);
  if (d.Present() && DeclaredSizePossible(d)) {
    bool whole = true;
    if (d.Method == 0) {
      dest.assign(d.Packed.begin(), d.Packed.begin() + d.UncompressedSize);
    } else {
      dest.resize(d.UncompressedSize);
      size_t got = 0;
      TInflateResult rc = InflateRaw(d.Packed, dest, &got);
      // Success means the Deflate stream ended; it must end exactly at the
      // declared size.
      whole = rc == irDone && got == dest.size();
    }
    if (whole && Crc32(0, dest.data(), dest.size()) == d.Crc32) return;
    dest.clear();
  }
  // The entry's stream names what is wrong.
  TZipEntryStream s(d);
  s.Finish();
  // Reached only when both inflaters disagree.
  RaiseDamaged(d.Name, "holds invalid compressed data");
}

TZipEntryStream::TZipEntryStream(const TZipEntryData& e) : e_(e) {
  if (e_.Where == TZipEntryData::zdNoLocalHeader) RaiseDamaged(e_.Name, "has no valid local header");
  if (!e_.Present() || !DeclaredSizePossible(e_)) Raise(sfShort);
  if (e_.Method == 8) {
    z_ = std::make_unique<TInflateStream>(e_.Packed);
    released_ = e_.Packed.data();
  }
}

TZipEntryStream::~TZipEntryStream() = default;

void TZipEntryStream::Raise(TFault fault) const {
  switch (fault) {
    case sfCorrupt: RaiseDamaged(e_.Name, "holds invalid compressed data");
    case sfLong: RaiseDamaged(e_.Name, "holds more data than its declared size");
    case sfCrc: RaiseDamaged(e_.Name, "fails its CRC-32 check");
    default: RaiseDamaged(e_.Name, "is incomplete");
  }
}

size_t TZipEntryStream::Fill(uint8_t* dst, size_t cap) {
  TFault fault = sfNone;
  size_t n = TryFill(dst, cap, fault);
  if (fault != sfNone) Raise(fault);
  return n;
}

// At the declared size: the Deflate stream must end there, and the bytes
// must give the stored CRC-32.
TZipEntryStream::TFault TZipEntryStream::CheckEnd() {
  if (e_.Method == 8 && !ended_) {
    uint8_t extra;
    size_t got = 0;
    const TInflateStream::TStep step = z_->Inflate(&extra, 1, &got);
    if (got) return sfLong;
    if (step == TInflateStream::isShort) return sfShort;
    if (step == TInflateStream::isBad) return sfCorrupt;
    ended_ = true;
  }
  return crc_ == e_.Crc32 ? sfNone : sfCrc;
}

size_t TZipEntryStream::TryFill(uint8_t* dst, size_t cap, TFault& fault) {
  fault = failed_;
  if (failed_ != sfNone) return 0;
  uint64_t left = e_.UncompressedSize - out_;
  if (left == 0) {
    // An empty entry is checked at its first read.
    if (!checked_) {
      checked_ = true;
      fault = failed_ = CheckEnd();
    }
    return 0;
  }
  if (cap == 0) return 0;
  cap = static_cast<size_t>(std::min<uint64_t>(cap, left));
  size_t n = 0;
  if (e_.Method == 0) {
    std::memcpy(dst, e_.Packed.data() + in_, cap);
    in_ += cap;
    n = cap;
  } else {
    if (ended_) {
      fault = sfShort;
    } else {
      switch (z_->Inflate(dst, cap, &n)) {
        case TInflateStream::isFull: break;
        case TInflateStream::isEnd:
          ended_ = true;
          if (n < cap) fault = sfShort;  // the data ended before the declared size
          break;
        case TInflateStream::isShort: fault = sfShort; break;
        case TInflateStream::isBad: fault = sfCorrupt; break;
      }
    }
    // Input inflated is not read again: a large entry of a mapped file does
    // not stay resident behind the reader.
    const uint8_t* used = z_->NextIn();
    if (static_cast<size_t>(used - released_) >= kReleaseStep) {
      TMappedFile::ReleasePages(released_, static_cast<size_t>(used - released_));
      released_ = used;
    }
  }
  out_ += n;
  crc_ = static_cast<uint32_t>(Crc32(crc_, dst, n));
  if (fault == sfNone && out_ == e_.UncompressedSize) {
    checked_ = true;
    fault = CheckEnd();
  }
  failed_ = fault;
  return n;
}
