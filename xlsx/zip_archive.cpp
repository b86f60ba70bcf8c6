#include "xlsx/zip_archive.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "workbook/byte_reader.h"
#include "workbook/mapped_file.h"
#include "workbook/types.h"

namespace {

constexpr uint32_t kSigLocal = 0x04034B50;     // "PK" 3 4
constexpr uint32_t kSigEndOfDir = 0x06054B50;  // "PK" 5 6
constexpr uint32_t kSigDescriptor = 0x08074B50;  // "PK" 7 8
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

void SetDerived(TZelZipEntriesEntry& e) {
  const auto& c = e.FCentralDirectoryFile;
  e.FIsEncrypted = c.GeneralPurposeBitFlag & 1;
  e.FIsFolder = c.ExternalFileAttributes & 16;
  e.FCompressionType = CompressionTypeOf(c.CompressionMethod, c.GeneralPurposeBitFlag);
}

// Reads a local header at pos (signature included). Returns false when the
// signature is wrong or the header runs past the data.
bool ReadLocalHeader(std::span<const uint8_t> data, size_t pos, TLocalFile& lf, std::string* name,
                     size_t* data_start) {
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
    r.skip(h.ExtraFieldLength);
    if (name) name->assign(reinterpret_cast<const char*>(n.data()), n.size());
    if (data_start) *data_start = r.pos();
    lf = h;
    return true;
  } catch (const EXLSError&) {
    return false;
  }
}

}  // namespace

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
  bad_entries_ = false;
  local_header_num_files_ = 0;
}

void TXLSZipArchive::LoadFromStream(std::span<const uint8_t> data) {
  Close();
  data_ = data;
  size_t eocd = 0;
  if (FindEndOfCentralDir(eocd)) {
    if (ReadCentralDir(eocd)) {
      is_zip_ = true;
      ReadLocalHeaders();
    } else {
      entries_.clear();
    }
  } else {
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
    uint16_t count = r.u16le();
    r.seek(eocd + 16);
    uint32_t offset = r.u32le();
    r.seek(offset);
    // Every header takes at least 46 bytes, which bounds the reservation.
    entries_.reserve(std::min<size_t>(count, r.remaining() / kCentralHeaderSize));
    for (unsigned i = 0; i < count; ++i) {
      TZelZipEntriesEntry e;
      auto& c = e.FCentralDirectoryFile;
      r.u32le();  // signature, not verified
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
      entries_.push_back(std::move(e));
    }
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
    size_t start = 0;
    if (!ReadLocalHeader(data_, pos, lf, &name, &start)) break;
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
        size_t skip_len = first == kSigDescriptor ? 16 : 12;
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
    entries_.push_back(std::move(e));
    ++local_header_num_files_;
    if (pos > UINT32_MAX) break;
    pos = start + packed;
  }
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
// Extraction

TZipEntryData TXLSZipArchive::Locate(int index) const {
  const auto& e = entries_.at(index);
  const auto& c = e.FCentralDirectoryFile;
  TZipEntryData d;
  d.Name = c.FileName;
  d.Method = c.CompressionMethod;
  d.UncompressedSize = c.UncompressedSize;
  if ((c.CompressionMethod != 0 && c.CompressionMethod != 8) || e.FIsEncrypted)
    throw EXLSError("Cannot process this file: " + c.FileName + " ");
  // Sizes come from the central directory, also when flag bit 3 announces a
  // data descriptor.
  TLocalFile lf;
  size_t start = 0;
  if (!ReadLocalHeader(data_, c.RelativeOffsetOfLocalHeader, lf, nullptr, &start)) return d;
  if (c.CompressedSize > data_.size() - start) return d;
  d.Packed = data_.subspan(start, c.CompressedSize);
  d.Present = true;
  return d;
}

void TXLSZipArchive::Read(std::string_view name, std::vector<uint8_t>& dest) const {
  int i = Find(name);
  if (i < 0) throw EXLSError("Can not find file " + std::string(name) + " in ZIP");
  ExtractToStream(i, dest);
}

// The whole entry is produced or nothing: when the data does not yield the
// declared size, dest stays empty.
void TXLSZipArchive::ExtractToStream(int index, std::vector<uint8_t>& dest) const {
  dest.clear();
  TZipEntryData d = Locate(index);
  if (!d.Present || !DeclaredSizePossible(d)) return;
  if (d.Method == 0) {
    dest.assign(d.Packed.begin(), d.Packed.begin() + d.UncompressedSize);
    return;
  }
  dest.resize(d.UncompressedSize);
  size_t got = 0;
  libdeflate_decompressor* dc = libdeflate_alloc_decompressor();
  if (!dc) throw std::bad_alloc();
  auto rc = libdeflate_deflate_decompress(dc, d.Packed.data(), d.Packed.size(), dest.data(),
                                          dest.size(), &got);
  libdeflate_free_decompressor(dc);
  if (rc == LIBDEFLATE_SUCCESS && got == dest.size()) return;
  if (rc == LIBDEFLATE_BAD_DATA) {
    dest.clear();
    throw EXLSError("ZLib decompress error");
  }
  if (rc == LIBDEFLATE_INSUFFICIENT_SPACE) {
    // More data than declared: the declared size is taken, as an inflater
    // asked for exactly that many bytes delivers them.
    TZipEntryStream s(d);
    size_t n = 0;
    while (n < dest.size()) {
      size_t k = s.Fill(dest.data() + n, dest.size() - n);
      if (!k) break;
      n += k;
    }
    if (n == dest.size()) return;
  }
  dest.clear();
}

struct TZipEntryStream::Inflater {
  z_stream z{};
  bool ok = false;
  ~Inflater() {
    if (ok) inflateEnd(&z);
  }
};

TZipEntryStream::TZipEntryStream(const TZipEntryData& e) : e_(e) {
  if (!e_.Present || !DeclaredSizePossible(e_)) Fail(false);
  if (e_.Method == 8) {
    z_ = std::make_unique<Inflater>();
    if (inflateInit2(&z_->z, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    z_->ok = true;
    z_->z.next_in = const_cast<uint8_t*>(e_.Packed.data());
    z_->z.avail_in = static_cast<uInt>(e_.Packed.size());
    released_ = e_.Packed.data();
  }
}

TZipEntryStream::~TZipEntryStream() = default;

void TZipEntryStream::Fail(bool corrupt) const {
  if (corrupt) throw EXLSError("ZLib decompress error");
  throw EXLSError("ZIP entry " + e_.Name + " holds less data than its declared size");
}

size_t TZipEntryStream::Fill(uint8_t* dst, size_t cap) {
  TFault fault = sfNone;
  size_t n = TryFill(dst, cap, fault);
  if (fault != sfNone) Raise(fault);
  return n;
}

size_t TZipEntryStream::TryFill(uint8_t* dst, size_t cap, TFault& fault) {
  fault = sfNone;
  uint64_t left = e_.UncompressedSize - out_;
  if (left == 0 || cap == 0) return 0;
  cap = static_cast<size_t>(std::min<uint64_t>(cap, left));
  if (e_.Method == 0) {
    std::memcpy(dst, e_.Packed.data() + in_, cap);
    in_ += cap;
    out_ += cap;
    return cap;
  }
  auto& z = z_->z;
  z.next_out = dst;
  z.avail_out = static_cast<uInt>(std::min<size_t>(cap, UINT32_MAX));
  while (z.avail_out) {
    if (ended_) {
      fault = sfShort;
      break;
    }
    int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      ended_ = true;
      if (z.avail_out) fault = sfShort;  // the data ended before the declared size
      break;
    }
    if (rc == Z_BUF_ERROR) {  // input used up, no progress possible
      fault = sfShort;
      break;
    }
    if (rc != Z_OK) {
      fault = sfCorrupt;
      break;
    }
  }
  size_t n = static_cast<size_t>(z.next_out - dst);
  out_ += n;
  // Input inflated is not read again: a large entry of a mapped file does
  // not stay resident behind the reader.
  const uint8_t* used = z.next_in;
  if (static_cast<size_t>(used - released_) >= kReleaseStep) {
    TMappedFile::ReleasePages(released_, static_cast<size_t>(used - released_));
    released_ = used;
  }
  return n;
}
