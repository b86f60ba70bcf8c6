// Pull tokenizer for the XML of spreadsheet packages: start, end and
// empty-element tags with their attributes, and the character data that
// follows a tag. Works on a reused window over a byte source; names, values
// and text are handed out as views that stay valid until the next tag.
//
// It reads the subset of XML 1.0 that SpreadsheetML parts use. Values are
// not decoded here: entity references and UTF-8 are resolved when a handler
// takes a text (xml_decode.h). Comments, processing instructions and
// document type declarations are skipped; a CDATA section inside character
// data counts as literal text (its markup characters are escaped so that
// decoding gives them back unchanged). End tags are not matched by name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xlsx/zip_archive.h"

enum TTagType : uint8_t { ttUnknown, ttBegin, ttEnd, ttSingle, ttXmlId };

// Character data without the blanks (and other bytes below 0x21) around it,
// as a text is handed out unless xml:space="preserve" applies.
inline std::string_view TrimXMLText(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= 0x20) ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= 0x20) --b;
  return s.substr(a, b - a);
}

class TXLSReadXML {
 public:
  TXLSReadXML();
  virtual ~TXLSReadXML() = default;

  // Starts reading a new input. The nesting level carries over.
  void Read(TByteSource& src);
  // Reads the next tag; false at the end of the input.
  bool GetTagNext();
  void Clear();
  void Abort() { aborted_ = true; }

  TTagType TagType() const { return tag_type_; }
  std::string_view TagClass() const { return tag_class_; }
  std::string_view Text() const { return text_; }
  int Level() const { return level_; }
  bool PreserveSpaces() const { return preserve_; }
  // Bytes the window holds room for, for tests.
  size_t WindowSize() const { return buf_.size(); }
  // Byte offset of the last tag in the input, for messages.
  uint64_t Offset() const { return tag_offset_; }
  // Attributes of the last tag when AddValue is not overridden.
  const std::vector<std::pair<std::string_view, std::string_view>>& Values() const { return values_; }

 protected:
  virtual void BeginTag(std::string_view name, std::string_view text, bool single) {}
  virtual void EndTag(std::string_view name, bool single) {}
  virtual void AddValue(std::string_view name, std::string_view value) { values_.emplace_back(name, value); }
  // While raw_elements_ is set, called at every start tag with the bytes
  // from its "<" to the end of the window: a reader may take a whole element
  // from them and return its length; 0 reads the tag as usual. An element
  // taken so produces no events and leaves the level as it was.
  virtual size_t RawElement(const char* p, const char* e) { return 0; }
  bool raw_elements_ = false;

  // Name of the part being read, for messages (empty when unnamed).
  virtual std::string_view PartName() const { return {}; }
  // Called when the character data after the start tag `name` runs longer
  // than kMaxTextSize: returning drops it (the element's text reads as
  // empty, nothing of it is held); otherwise the call raises the error.
  virtual void LongText(std::string_view name);
  // "PART " (or "An XML part ") to begin a message.
  std::string PartPrefix() const;

  // Largest tag the window grows to. Real tags stay far below; a longer one
  // is refused at once rather than held in memory.
  static constexpr size_t kMaxTokenSize = size_t(1) << 24;
  // Longest run of character data kept for one element, in bytes, once the
  // window has to grow for it (a text found whole in a window grown for a
  // long tag may be longer, as the window bounds it). A cell holds at most
  // 32,767 characters, which take far fewer bytes even when written with
  // references and escapes.
  static constexpr size_t kMaxTextSize = size_t(1) << 22;

 private:
  bool Refill();
  bool FastTag();
  bool FindTagEnd(size_t& rel, bool& single);
  bool SkipSpecial(size_t lt_rel, size_t& after_rel, bool in_text, bool& is_cdata);
  static constexpr size_t kOverLimit = std::string_view::npos - 1;
  size_t FindFrom(size_t keep, size_t from, std::string_view pat, bool any = false, size_t limit = 0);
  void Cut(size_t from_rel, size_t to_rel);
  std::string_view PendingTagName() const;
  bool ReadText(size_t from_rel, size_t& end_rel);
  void SplitAttributes(std::string_view s);

  TByteSource* src_ = nullptr;
  std::vector<char> buf_;
  size_t tok_ = 0;  // start of the current token in buf_; indices below are relative to it
  size_t end_ = 0;  // bytes held in buf_
  uint64_t base_ = 0;  // input offset of buf_[0]
  bool eof_ = true;
  bool aborted_ = false;

  TTagType tag_type_ = ttUnknown;
  std::string_view tag_class_;
  std::string_view text_;
  std::string text_buf_;  // text assembled around CDATA sections and comments
  bool text_assembled_ = false;
  bool long_text_ = false;  // the text being read is dropped
  int level_ = 0;
  bool preserve_ = false;
  uint64_t tag_offset_ = 0;
  std::vector<std::pair<std::string_view, std::string_view>> values_;
};
