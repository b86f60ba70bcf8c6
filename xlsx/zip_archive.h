// Read side of a ZIP archive (PKWARE APPNOTE) held whole in memory: the
// entries of the central directory, name lookup and extraction of stored and
// Deflate entries, either whole or as a stream of chunks. An entry extracts
// whole or not at all: its declared size reached, its Deflate stream ended
// there and its CRC-32 equal to the stored one; anything else raises an
// error naming the entry and the damage.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/deflate.h"

enum TZipCompressionType : uint8_t { ctUnknown, ctNormal, ctMaximum, ctFast, ctSuperFast };

// Central-directory header of one entry with its variable fields (APPNOTE 4.3.12).
struct TCentralDirectoryFile {
  uint16_t VersionMadeBy = 0;
  uint16_t VersionNeededToExtract = 0;
  uint16_t GeneralPurposeBitFlag = 0;
  uint16_t CompressionMethod = 0;
  uint32_t LastModFileTimeDate = 0;
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t DiskNumberStart = 0;
  uint16_t InternalFileAttributes = 0;
  uint32_t ExternalFileAttributes = 0;
  uint32_t RelativeOffsetOfLocalHeader = 0;
  std::string FileName;  // bytes as stored
  std::string ExtraField;
  std::string FileComment;
};

// Local file header (APPNOTE 4.3.7); zero-filled when the signature was wrong.
struct TLocalFile {
  uint32_t LocalFileHeaderSignature = 0;
  uint16_t VersionNeededToExtract = 0;
  uint16_t GeneralPurposeBitFlag = 0;
  uint16_t CompressionMethod = 0;
  uint32_t LastModFileTimeDate = 0;
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t FilenameLength = 0;
  uint16_t ExtraFieldLength = 0;
};

struct TZelZipEntriesEntry {
  TCentralDirectoryFile FCentralDirectoryFile;
  TLocalFile FLocalFile;
  bool FIsEncrypted = false;
  bool FIsFolder = false;
  TZipCompressionType FCompressionType = ctUnknown;
  bool FIsZip64 = false;     // sizes or offset came from a ZIP64 extra field
  bool FZip64Large = false;  // a ZIP64 size or offset beyond 32 bits
};

// Where the data of one entry lies and how to turn it into the entry's bytes.
// Filled by TXLSZipArchive::Locate.
struct TZipEntryData {
  std::string Name;
  uint16_t Method = 0;                // 0 stored, 8 deflate
  std::span<const uint8_t> Packed;    // CompressedSize bytes after the local header
  uint32_t UncompressedSize = 0;
  uint32_t Crc32 = 0;
  // Why the data cannot be had: no local header at the entry's offset, or
  // data running past the end of the archive.
  enum TWhere : uint8_t { zdPresent, zdNoLocalHeader, zdPastEnd } Where = zdPastEnd;
  bool Present() const { return Where == zdPresent; }
};

// The error for a damaged entry: "The file is damaged: <name> <what>."
[[noreturn]] void RaiseDamaged(const std::string& name, const std::string& what);

// Pull-side source of bytes for the XML tokenizer.
class TByteSource {
 public:
  virtual ~TByteSource() = default;
  // Copies up to cap bytes into dst; 0 means the end of the data.
  virtual size_t Fill(uint8_t* dst, size_t cap) = 0;
  // Total size when known (0 otherwise).
  virtual uint64_t Size() const { return 0; }
  // Reads what is left and raises the error of damaged data: a reader that
  // stops early still learns whether the whole entry was sound.
  void Finish();
  // A source may check its bytes as UTF-8 on their way, so that the reader
  // need not: the offset of the first invalid sequence among the bytes
  // delivered so far (or cut off at their end, once the end is reached),
  // UINT64_MAX when there is none.
  virtual bool ChecksUtf8() const { return false; }
  virtual uint64_t InvalidUtf8() const { return UINT64_MAX; }
};

// A plain span as a byte source.
class TSpanSource : public TByteSource {
 public:
  explicit TSpanSource(std::span<const uint8_t> d) : d_(d) {}
  size_t Fill(uint8_t* dst, size_t cap) override;
  uint64_t Size() const override { return d_.size(); }

 private:
  std::span<const uint8_t> d_;
  size_t pos_ = 0;
};

// Inflates one entry in chunks through a fixed window, so a large part never
// sits in memory whole. Delivers exactly the declared uncompressed size; the
// read that reaches the end also checks that the Deflate stream ends there
// and that the CRC-32 matches. Damage raises an error naming the entry; what
// was handed out before cannot be taken back, so the caller must let the
// error end its use of the bytes.
class TZipEntryStream : public TByteSource {
 public:
  explicit TZipEntryStream(const TZipEntryData& e);
  ~TZipEntryStream() override;
  TZipEntryStream(const TZipEntryStream&) = delete;
  TZipEntryStream& operator=(const TZipEntryStream&) = delete;
  size_t Fill(uint8_t* dst, size_t cap) override;
  uint64_t Size() const override { return e_.UncompressedSize; }

  // What is wrong with the data: it ends before the declared size, it is no
  // valid Deflate data, it goes on past the declared size, its CRC-32 differs.
  enum TFault : uint8_t { sfNone, sfShort, sfCorrupt, sfLong, sfCrc };
  // Like Fill, but a fault is reported instead of raised, together with the
  // bytes produced before it; raise it later with Raise. After a fault the
  // stream delivers nothing more.
  size_t TryFill(uint8_t* dst, size_t cap, TFault& fault);
  [[noreturn]] void Raise(TFault fault) const;

 private:
  TFault CheckEnd();
  TZipEntryData e_;
  std::unique_ptr<TInflateStream> z_;
  uint64_t out_ = 0;   // bytes delivered so far
  size_t in_ = 0;      // stored entries: bytes delivered
  uint32_t crc_ = 0;   // CRC-32 of the bytes delivered
  bool ended_ = false;
  TFault failed_ = sfNone;  // the fault met; nothing more is delivered
  bool checked_ = false;    // the end was checked
  const uint8_t* released_ = nullptr;  // input given back up to here
  static constexpr size_t kReleaseStep = size_t(1) << 20;
};

class TXLSZipArchive {
 public:
  // Opens the archive over bytes that stay the caller's. Nothing is raised
  // when they hold no archive; the archive is then empty.
  void LoadFromStream(std::span<const uint8_t> data);
  void Close();

  // Index of the first entry of that name (normalised, case-insensitive), or -1.
  int Find(std::string_view name) const;
  // Extracts the entry whole. Raises "Can not find file %s in ZIP" for an
  // unknown name, and the damage of an entry that does not extract whole.
  void Read(std::string_view name, std::vector<uint8_t>& dest) const;
  void ExtractToStream(int index, std::vector<uint8_t>& dest) const;
  // Checks the entry (method, encryption, ZIP64 sizes) and finds its data.
  TZipEntryData Locate(int index) const;

  int Count() const { return static_cast<int>(entries_.size()); }
  const std::string& GetName(int i) const { return entries_[i].FCentralDirectoryFile.FileName; }
  uint32_t GetSize(int i) const { return entries_[i].FCentralDirectoryFile.UncompressedSize; }
  bool GetIsDir(int i) const { return entries_[i].FIsFolder; }
  const TZelZipEntriesEntry& Entry(int i) const { return entries_[i]; }
  bool IsZipFile() const { return is_zip_; }
  // An end-of-central-directory record was found, and its directory read.
  bool HasCentralDir() const { return central_dir_; }
  bool HasBadEntries() const { return bad_entries_; }
  int LocalHeaderNumFiles() const { return local_header_num_files_; }

  // Name normalisation of the lookup: "\" to "/", drive letter and network
  // server/share removed.
  static std::string NormalizeName(std::string_view name);

  // Raises an error when the archive can be read in more than one way:
  // two entries that lookup cannot tell apart, or a second archive before,
  // after or within this one (a second end-of-central-directory record,
  // local headers the directory does not name). Readers of archives differ
  // in which copy they take, so neither is taken.
  void CheckUnambiguous() const;

 private:
  bool FindEndOfCentralDir(size_t& pos) const;
  bool FindEndOfCentralDirBefore(size_t before, size_t& found) const;
  void CheckSecondArchive() const;
  bool ReadCentralDir(size_t eocd);
  void ReadLocalHeaders();
  void ScanLocalHeaders();

  std::span<const uint8_t> data_;
  std::vector<TZelZipEntriesEntry> entries_;
  std::vector<std::string> norm_names_;
  bool is_zip_ = false;
  bool central_dir_ = false;
  bool bad_entries_ = false;
  int local_header_num_files_ = 0;
  size_t eocd_pos_ = 0;        // the end-of-central-directory record read
  uint64_t central_offset_ = 0;  // where its directory begins
  size_t central_end_ = 0;       // and where it ends
  size_t scan_end_ = 0;        // where the local-header scan stopped
};
