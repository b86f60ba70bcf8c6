#include "xlsx/xml_encoding.h"

#include <algorithm>
#include <cstring>

#include "workbook/codepage.h"
#include "workbook/unicode.h"

namespace {

// Bytes read ahead to tell the encoding: the declaration lies within them.
constexpr size_t kHeadSize = 1024;
// Input converted at a time.
constexpr size_t kPieceSize = 64 * 1024;

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

inline bool IsBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The value of encoding="…" in an XML declaration at the start of h, and
// where it lies; false when there is none.
bool DeclaredEncoding(std::string_view h, std::string_view& name, size_t& at) {
  if (!h.starts_with("<?xml") || h.size() < 6 || !(IsBlank(h[5]) || h[5] == '?')) return false;
  const size_t end = h.find("?>");
  std::string_view decl = h.substr(0, end);
  size_t k = decl.find("encoding");
  if (k == std::string_view::npos) return false;
  k += 8;
  while (k < decl.size() && IsBlank(decl[k])) ++k;
  if (k >= decl.size() || decl[k] != '=') return false;
  ++k;
  while (k < decl.size() && IsBlank(decl[k])) ++k;
  if (k >= decl.size() || (decl[k] != '"' && decl[k] != '\'')) return false;
  const char q = decl[k++];
  const size_t e = decl.find(q, k);
  if (e == std::string_view::npos) return false;
  name = decl.substr(k, e - k);
  at = k;
  return true;
}

void AppendCodePointUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

int TXMLUtf8Source::DeclaredCodePage(std::string_view n) {
  struct TName {
    std::string_view name;
    int codepage;
  };
  static constexpr TName kNames[] = {
      {"UTF-8", 65001},      {"UTF8", 65001},        {"UTF-16", 1200},      {"UTF-16LE", 1200},
      {"UTF-16BE", 1200},    {"GBK", 936},           {"GB2312", 936},       {"CP936", 936},
      {"GB18030", 54936},    {"ISO-8859-1", 28591},  {"ISO8859-1", 28591},  {"ISO_8859-1", 28591},
      {"LATIN1", 28591},     {"WINDOWS-1252", 1252}, {"CP1252", 1252},      {"US-ASCII", 20127},
      {"ASCII", 20127},
  };
  for (const TName& k : kNames)
    if (EqualNoCase(k.name, n)) return k.codepage;
  return 0;
}

TXMLUtf8Source::TXMLUtf8Source(TByteSource& in, std::string_view part) : in_(in), part_(part) {}

void TXMLUtf8Source::Invalid(uint64_t offset) const {
  RaiseDamaged(part_, "holds bytes that are not valid " + encoding_ + " at offset " + std::to_string(offset));
}

void TXMLUtf8Source::Start() {
  started_ = true;
  head_.resize(kHeadSize);
  size_t got = 0;
  while (got < kHeadSize) {
    size_t n = in_.Fill(head_.data() + got, kHeadSize - got);
    if (n == 0) break;
    got += n;
  }
  head_.resize(got);
  const uint8_t* h = head_.data();
  encoding_ = "UTF-8";
  if (got >= 4 && ((h[0] == 0xFF && h[1] == 0xFE && h[2] == 0 && h[3] == 0) ||
                   (h[0] == 0 && h[1] == 0 && h[2] == 0xFE && h[3] == 0xFF)))
    throw EXLSError(part_ + " is written in UTF-32, which this reader does not read");
  if (got >= 3 && h[0] == 0xEF && h[1] == 0xBB && h[2] == 0xBF) {
    head_pos_ = 3;
    check_.Check(h, 3);
  } else if (got >= 2 && ((h[0] == 0xFF && h[1] == 0xFE) || (h[0] == 0xFE && h[1] == 0xFF))) {
    kind_ = h[0] == 0xFF ? kUtf16LE : kUtf16BE;
    head_pos_ = 2;
  } else if (got >= 2 && (h[0] == 0) != (h[1] == 0)) {
    // No mark, but the first character has a zero byte: UTF-16.
    kind_ = h[1] == 0 ? kUtf16LE : kUtf16BE;
  } else {
    std::string_view name;
    size_t at = 0;
    if (DeclaredEncoding(std::string_view(reinterpret_cast<const char*>(h), got), name, at)) {
      const int cp = DeclaredCodePage(name);
      if (cp == 0)
        throw EXLSError(part_ + " declares the encoding \"" + std::string(name) + "\" at offset " +
                        std::to_string(at) + ", which this reader does not read");
      // A declaration of UTF-16 over bytes that are not (as text serialised
      // to a string and saved as UTF-8 declares) reads as UTF-8.
      if (cp != 65001 && cp != 1200) {
        kind_ = kCodePage;
        codepage_ = cp;
        encoding_ = std::string(name);
      }
    }
  }
  if (kind_ == kUtf16LE || kind_ == kUtf16BE) encoding_ = "UTF-16";
  offset_ = head_pos_;
}

size_t TXMLUtf8Source::Fill(uint8_t* dst, size_t cap) {
  if (!started_) Start();
  if (kind_ == kUtf8) return FillUtf8(dst, cap);
  while (out_pos_ == out_.size())
    if (!Convert()) return 0;
  const size_t n = std::min(cap, out_.size() - out_pos_);
  std::memcpy(dst, out_.data() + out_pos_, n);
  out_pos_ += n;
  return n;
}

size_t TXMLUtf8Source::FillUtf8(uint8_t* dst, size_t cap) {
  size_t n;
  if (head_pos_ < head_.size()) {
    n = std::min(cap, head_.size() - head_pos_);
    std::memcpy(dst, head_.data() + head_pos_, n);
    head_pos_ += n;
  } else {
    n = in_.Fill(dst, cap);
  }
  if (in_.ChecksUtf8()) {
    // Bad bytes are raised once they are handed on; a sequence cut off by
    // the end of the part, at the end.
    const uint64_t bad = in_.InvalidUtf8();
    if (bad != TUtf8Check::kValid && (n == 0 || bad < offset_ + n)) Invalid(bad);
  } else if (n == 0 ? !check_.End() : !check_.Check(dst, n)) {
    Invalid(check_.Bad());
  }
  offset_ += n;
  return n;
}

// Converts the next piece of input into out_; false at the end.
bool TXMLUtf8Source::Convert() {
  out_.clear();
  out_pos_ = 0;
  const size_t held = raw_.size();
  raw_.resize(held + kPieceSize);
  size_t n;
  if (head_pos_ < head_.size()) {
    n = std::min(kPieceSize, head_.size() - head_pos_);
    std::memcpy(raw_.data() + held, head_.data() + head_pos_, n);
    head_pos_ += n;
  } else {
    n = in_.Fill(raw_.data() + held, kPieceSize);
  }
  raw_.resize(held + n);
  const bool last = n == 0;
  if (raw_.empty()) return false;
  if (kind_ == kUtf16LE || kind_ == kUtf16BE) {
    ConvertUtf16(raw_.size(), last);
    return true;
  }
  const std::span<const uint8_t> bytes(raw_);
  const size_t used = last ? raw_.size() : CodePageWholeLength(bytes, codepage_);
  size_t bad = 0;
  if (!DecodeCodePageStrict(bytes.first(used), codepage_, wide_, bad)) {
    if (bad == SIZE_MAX)
      throw EXLSError(part_ + " is written in " + encoding_ + ", which this system cannot decode");
    Invalid(offset_ + bad);
  }
  AppendUtf8(wide_, out_);
  raw_.erase(raw_.begin(), raw_.begin() + static_cast<std::ptrdiff_t>(used));
  offset_ += used;
  return true;
}

// UTF-16 of raw_ into out_ as UTF-8. A unit or surrogate pair cut by the
// end of the piece stays in raw_ (erased by the caller up to what was used).
void TXMLUtf8Source::ConvertUtf16(size_t n, bool last) {
  const uint8_t* p = raw_.data();
  const bool le = kind_ == kUtf16LE;
  auto unit = [&](size_t i) -> uint32_t { return le ? p[i] | p[i + 1] << 8 : p[i] << 8 | p[i + 1]; };
  size_t i = 0;
  while (i + 2 <= n) {
    uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 4 > n) break;  // the pair goes on in the next piece
      uint32_t v = unit(i + 2);
      if (v < 0xDC00 || v > 0xDFFF) Invalid(offset_ + i);
      AppendCodePointUtf8(out_, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
      i += 4;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      Invalid(offset_ + i);
    } else {
      AppendCodePointUtf8(out_, u);
      i += 2;
    }
  }
  if (last && i < n) Invalid(offset_ + i);
  // What was converted leaves raw_; the rest is held.
  raw_.erase(raw_.begin(), raw_.begin() + static_cast<std::ptrdiff_t>(i));
  offset_ += i;
}
