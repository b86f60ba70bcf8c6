// The byte source under the BIFF reader: finds the record stream of an .xls
// file (the Workbook or Book stream of a compound file, or the whole of a
// plain BIFF2–4 file) and hands out record headers and bodies as views into
// it. Bodies of encrypted files are decrypted once, in a private copy of
// the stream, after the password has been verified.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "biff/compound_file.h"
#include "biff/encrypted_records.h"
#include "workbook/types.h"

class TXLSStream {
 public:
  static constexpr uint16_t kMaxBIFF8Body = 8224;

  // Opens the record stream of file (which must outlive this object).
  // Compound file: the Workbook stream gives xvExcel97, else the Book stream
  // xvExcel50, else "The file is not an Excel workbook". Plain file: the first
  // record decides (BOF 0009h/0209h/0409h → BIFF2/3/4, anything else xvNone).
  TExcelVersion OpenStorageRead(std::span<const uint8_t> file);
  // Starts on a bare record stream (tests and the fuzz target).
  void OpenRecordStream(std::span<const uint8_t> stream, TExcelVersion version);
  void CloseStorage();

  TExcelVersion FileVersion() const { return version_; }
  size_t Size() const { return data_.size(); }
  size_t Pos() const { return pos_; }
  void Seek(size_t pos) { pos_ = pos < data_.size() ? pos : data_.size(); }

  // Reads the next header; false (and the position at the end) when fewer
  // than 4 bytes remain.
  bool ReadHeader(TBIFFHeader& h) {
    if (data_.size() - pos_ < 4) {
      pos_ = data_.size();
      return false;
    }
    const uint8_t* p = data_.data() + pos_;
    h.RecID = static_cast<uint16_t>(p[0] | p[1] << 8);
    h.Length = static_cast<uint16_t>(p[2] | p[3] << 8);
    pos_ += 4;
    return true;
  }
  // The RecID of the next record without consuming it; 0 at the end.
  uint16_t PeekHeader() const {
    if (data_.size() - pos_ < 4) return 0;
    return static_cast<uint16_t>(data_[pos_] | data_[pos_ + 1] << 8);
  }
  // The stream's bytes (views handed out by Read lie within them).
  std::span<const uint8_t> Bytes() const { return data_; }
  // The next n body bytes, fewer when the stream ends first.
  std::span<const uint8_t> Read(size_t n) {
    const size_t take = n < data_.size() - pos_ ? n : data_.size() - pos_;
    auto s = data_.subspan(pos_, take);
    pos_ += take;
    return s;
  }

  // Decrypts every body after the current position (once: a later call
  // leaves the stream as it is).
  void SetReadDecrypt(const TRecordDecryptor& decryptor);
  bool IsEncrypted() const { return encrypted_; }

 private:
  std::unique_ptr<TCompoundFile> cfb_;
  TCompoundStream stream_;
  std::vector<uint8_t> decrypted_;
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  TExcelVersion version_ = xvNone;
  bool encrypted_ = false;
};
