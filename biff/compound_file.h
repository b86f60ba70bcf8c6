// Reader of [MS-CFB] compound files (structured storage): header, DIFAT,
// FAT, mini FAT, directory and stream chains, for 512- and 4096-byte
// sectors. It knows nothing of BIFF: it lists the streams of the root
// storage and hands out the bytes of one of them.
//
// The file bytes are untrusted. Every sector number is checked against the
// file, every chain walk is bounded and detects revisits, and no buffer is
// sized from a field before the file has been shown to hold that much. A
// damaged file raises EXLSError with a message that names the damage.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/types.h"

// Contents of one stream: a view into the file when its sectors lie one after
// the other (the usual case), otherwise a copy joined from its sectors.
class TCompoundStream {
 public:
  std::span<const uint8_t> bytes() const {
    return owned_.empty() ? view_ : std::span<const uint8_t>(owned_);
  }

 private:
  friend class TCompoundFile;
  std::span<const uint8_t> view_;
  std::vector<uint8_t> owned_;
};

class TCompoundFile {
 public:
  static constexpr uint32_t kMaxRegSect = 0xFFFFFFFA;
  static constexpr uint32_t kDifSect = 0xFFFFFFFC;
  static constexpr uint32_t kFatSect = 0xFFFFFFFD;
  static constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
  static constexpr uint32_t kFreeSect = 0xFFFFFFFF;
  static constexpr uint32_t kNoStream = 0xFFFFFFFF;

  enum TEntryType : uint8_t { etUnknown = 0, etStorage = 1, etStream = 2, etRoot = 5 };

  struct TDirEntry {
    std::u16string Name;
    uint8_t Type = etUnknown;
    uint32_t Left = kNoStream;
    uint32_t Right = kNoStream;
    uint32_t Child = kNoStream;
    uint32_t StartSector = kEndOfChain;
    uint64_t Size = 0;
  };

  // True when data starts with the compound file signature.
  static bool IsCompoundFile(std::span<const uint8_t> data);

  // Parses header, FAT, mini FAT and directory. data must outlive this object.
  explicit TCompoundFile(std::span<const uint8_t> data);

  // Directory index of the stream called name among the children of the root
  // storage, compared case-insensitively as [MS-CFB] 2.6.4 orders names.
  std::optional<uint32_t> FindStream(std::u16string_view name) const;

  // Names of the streams and storages directly in the root storage.
  std::vector<std::u16string> RootNames() const;

  const std::vector<TDirEntry>& Entries() const { return entries_; }

  // The bytes of the stream at directory index entry; only its first
  // max_bytes when it is longer.
  TCompoundStream ReadStream(uint32_t entry, uint64_t max_bytes = UINT64_MAX) const;

  uint32_t SectorSize() const { return sector_size_; }

 private:
  [[noreturn]] static void Damaged(const std::string& what);
  std::span<const uint8_t> SectorBytes(uint32_t sector, size_t want, const char* what) const;
  // Sector numbers of the FAT chain from start holding `bytes` bytes; raises on
  // out-of-range sectors, cycles and chains shorter than needed. With
  // bytes == SIZE_MAX the chain is followed to its end.
  std::vector<uint32_t> Chain(uint32_t start, size_t bytes, const char* what) const;
  TCompoundStream ReadFatStream(uint32_t start, size_t size, const char* what) const;
  void ReadFat();
  void ReadDirectory();
  std::vector<uint32_t> RootChildren(bool* damaged) const;

  std::span<const uint8_t> data_;
  uint32_t sector_size_ = 512;
  uint32_t sector_count_ = 0;  // sectors that start inside the file
  uint32_t mini_cutoff_ = 4096;
  uint32_t dir_start_ = kEndOfChain;
  uint32_t minifat_start_ = kEndOfChain;
  uint32_t num_fat_sectors_ = 0;
  uint32_t difat_start_ = kEndOfChain;
  uint32_t num_difat_sectors_ = 0;
  std::vector<uint32_t> fat_;  // one entry per sector that starts inside the file, at most
  std::vector<TDirEntry> entries_;
};
