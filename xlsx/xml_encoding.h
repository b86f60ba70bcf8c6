// The character encoding of an XML part, and the part handed on as UTF-8,
// which is what the tokenizer and the text decoding read.
//
// The encoding is told as XML 1.0 (appendix F) tells it: a byte-order mark
// (UTF-8, UTF-16 in either byte order), UTF-16 without one (the first
// character's zero byte), else the encoding declaration, else UTF-8. UTF-8
// passes through unchanged and is checked as it passes; UTF-16 is converted
// here; the 8-bit encodings that exporters write (GBK, GB2312, GB18030,
// ISO-8859-1, Windows-1252, US-ASCII) are converted through the code-page
// layer, piece by piece, so a large part never sits in memory whole. Bytes
// that are not valid in the part's encoding, and a declared encoding not in
// that list, raise an error naming the part and the offset.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/types.h"
#include "xlsx/utf8_check.h"
#include "xlsx/zip_archive.h"

class TXMLUtf8Source : public TByteSource {
 public:
  TXMLUtf8Source(TByteSource& in, std::string_view part);
  size_t Fill(uint8_t* dst, size_t cap) override;
  uint64_t Size() const override { return in_.Size(); }

  // The code page of a declared encoding name (any case), 65001 for UTF-8,
  // 1200 for UTF-16; 0 when this reader does not read it.
  static int DeclaredCodePage(std::string_view name);

 private:
  enum TKind : uint8_t { kUtf8, kUtf16LE, kUtf16BE, kCodePage };
  void Start();
  size_t FillUtf8(uint8_t* dst, size_t cap);
  bool Convert();
  void ConvertUtf16(size_t n, bool last);
  [[noreturn]] void Invalid(uint64_t offset) const;

  TByteSource& in_;
  std::string part_;
  bool started_ = false;
  TKind kind_ = kUtf8;
  int codepage_ = 0;
  std::string encoding_;  // the encoding's name, for messages
  std::vector<uint8_t> head_;  // bytes read ahead to tell the encoding
  size_t head_pos_ = 0;
  uint64_t offset_ = 0;  // bytes of the part checked or converted so far
  TUtf8Check check_;  // UTF-8 not checked by the input on its way
  // Converting: input not yet converted (a character cut by the piece's
  // end), output not yet handed on.
  std::vector<uint8_t> raw_;
  std::string out_;
  size_t out_pos_ = 0;
  WideString wide_;
};
