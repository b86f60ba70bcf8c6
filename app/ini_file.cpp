/*
 * Loads an INI file as a list of lines, looks values up in it and writes it back with the bytes of
 * untouched lines kept. The constructor settles the encoding and splits the content; each line
 * holds text for lookups (UTF-8 when the file is UTF-16) and the raw bytes. Lookups scan the lines
 * for the section header, then for the key below it. SetString changes lines in memory only, and
 * Save encodes the changed ones in the file's encoding.
 */
#include "app/ini_file.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "app/safe_file.h"
#include "platform/platform.h"
#include "workbook/types.h"
#include "workbook/unicode.h"

namespace {

// The longest value the profile functions hand back.
constexpr size_t kMaxValueLength = 2047;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string TrimBlanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Folds only A to Z; the bytes of other characters must match exactly.
bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// "[name]" with optional blanks: the name, else nothing.
std::optional<std::string> SectionName(const std::string& line) {
  std::string t = TrimBlanks(line);
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  // The first ']' ends the name and what follows is ignored: "[a] x" gives "a". "[]" is a header
  // too, with an empty name.
  size_t close = t.find(']');
  if (close == std::string::npos) return std::nullopt;
  return TrimBlanks(t.substr(1, close - 1));
}

bool IsComment(const std::string& line) {
  std::string t = TrimBlanks(line);
  return !t.empty() && t[0] == ';';
}

std::optional<uint32_t> ParseHex(std::string_view digits) {
  // Eight hex digits are the most that fit in 32 bits.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  uint32_t v = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
  if (ec != std::errc() || p != digits.data() + digits.size()) return std::nullopt;
  return v;
}

}  // namespace

// Takes decimal, "$" hex and "0x" hex, and refuses anything left over: "0x1F" becomes "$1F" and
// gives 31, "12a" gives nothing.
std::optional<int32_t> ParseIniInteger(const std::string& input) {
  std::string text = input;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text = "$" + text.substr(2);
  std::string_view s(text);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (!s.empty() && s[0] == '$') {
    auto v = ParseHex(s.substr(1));
    if (!v) return std::nullopt;
    // Hex is taken as a 32-bit pattern: "$FFFFFFFF" gives -1. Negating the unsigned value wraps
    // without overflow.
    uint32_t u = negative ? 0u - *v : *v;
    return static_cast<int32_t>(u);
  }
  // from_chars accepts a minus of its own, so without this test "--5" would be read as 5.
  if (s.empty() || s[0] < '0' || s[0] > '9') return std::nullopt;
  // Read in 64 bits because the sign is applied afterwards: "-2147483648" passes through
  // 2147483648, which does not fit in 32 bits.
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

namespace {

const char kUtf8Mark[] = "\xEF\xBB\xBF";

char16_t Unit(const std::string& bytes, size_t at, bool big) {
  // The caller makes sure that at + 1 is inside the text. Unsigned bytes keep values from 0x80 up
  // from being sign-extended into the other half.
  const auto b0 = static_cast<unsigned char>(bytes[at]), b1 = static_cast<unsigned char>(bytes[at + 1]);
  return static_cast<char16_t>(big ? b0 << 8 | b1 : b1 << 8 | b0);
}

// UTF-16 saved without a byte-order mark (as some .NET writers save it):
// 8-bit and UTF-8 text hold no NUL bytes, while in UTF-16 the ASCII
// characters of the first line ('[', ';', key names) have a NUL high byte.
// The byte order is the side that holds more NULs in the first line.
std::optional<TIniFile::TEncoding> UnmarkedUtf16(const std::string& all) {
  size_t even = 0, odd = 0;
  // "[a]" in little-endian order is 5B 00 61 00 5D 00: three NULs at odd offsets, none at even
  // ones. Equal counts, as in text without NULs, mean no UTF-16.
  for (size_t i = 0; i < all.size() && i < 512 && all[i] != '\n'; ++i)
    if (all[i] == '\0') ++(i % 2 ? odd : even);
  if (odd > even) return TIniFile::enUtf16LE;
  if (even > odd) return TIniFile::enUtf16BE;
  return std::nullopt;
}

}  // namespace

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {
  FILE* f = platform::OpenFile(path_, "rb");
  // A file that cannot be opened leaves no lines: reads return their defaults, and the first
  // SetString adds the section.
  if (!f) return;
  std::string all;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) all.append(buf, n);
  std::fclose(f);
  size_t pos = 0;
  if (all.compare(0, 3, kUtf8Mark) == 0) {
    encoding_ = enUtf8Mark;
    pos = 3;
  } else if (all.size() >= 2 && (all.compare(0, 2, "\xFF\xFE") == 0 || all.compare(0, 2, "\xFE\xFF") == 0)) {
    encoding_ = all[0] == '\xFF' ? enUtf16LE : enUtf16BE;
    pos = 2;
  } else if (const std::optional<TEncoding> unmarked = UnmarkedUtf16(all)) {
    encoding_ = *unmarked;
    // Remembered so that Save does not add a mark the file never had.
    marked_ = false;
  }
  if (encoding_ == enUtf16LE || encoding_ == enUtf16BE) {
    // Lines end at each LF unit; the text is looked up as UTF-8, the bytes
    // are kept for writing back.
    const bool big = encoding_ == enUtf16BE;
    // An odd last byte starts no character: it is dropped.
    while (pos + 1 < all.size()) {
      const size_t from = pos;
      std::u16string units;
      bool lf = false;
      while (pos + 1 < all.size()) {
        const char16_t u = Unit(all, pos, big);
        pos += 2;
        // Compared as a whole unit, because a 0x0A byte can be half of another character: 上 is
        // U+4E0A.
        if (u == u'\n') {
          lf = true;
          break;
        }
        units.push_back(u);
      }
      TLine line;
      line.raw = all.substr(from, pos - from);
      if (lf) {
        line.end = "\n";
        if (!units.empty() && units.back() == u'\r') {
          units.pop_back();
          line.end = "\r\n";
        }
      }
      line.text = WideToUtf8(units);
      lines_.push_back(std::move(line));
    }
    return;
  }
  while (pos < all.size()) {
    size_t nl = all.find('\n', pos);
    TLine line;
    const size_t from = pos;
    if (nl == std::string::npos) {
      line.text = all.substr(pos);
      pos = all.size();
    } else {
      line.text = all.substr(pos, nl - pos);
      line.end = "\n";
      pos = nl + 1;
    }
    line.raw = all.substr(from, pos - from);
    // For "a\r\n" the text so far is "a\r"; the CR moves to the line end, so values do not carry
    // it and a rewritten line keeps it.
    if (!line.text.empty() && line.text.back() == '\r') {
      line.text.pop_back();
      line.end = "\r" + line.end;
    }
    lines_.push_back(std::move(line));
  }
}

std::string TIniFile::Encode(const std::string& text) const {
  if (encoding_ != enUtf16LE && encoding_ != enUtf16BE) return text;
  std::string out;
  for (char16_t u : Utf8ToWide(text)) {
    const char lo = char(u & 0xFF), hi = char(u >> 8);
    out += encoding_ == enUtf16LE ? std::string{lo, hi} : std::string{hi, lo};
  }
  return out;
}

long TIniFile::FindSection(const std::string& section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    // The first matching header wins; a later section of the same name is not searched.
    auto name = SectionName(lines_[i].text);
    if (name && EqualNoCase(*name, section)) return long(i);
  }
  return -1;
}

long TIniFile::FindKey(long header, const std::string& key) const {
  for (size_t i = size_t(header) + 1; i < lines_.size(); ++i) {
    const std::string& t = lines_[i].text;
    // The next header ends the section, so a key of the same name further down is not taken.
    if (SectionName(t)) break;
    if (IsComment(t)) continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    if (EqualNoCase(TrimBlanks(t.substr(0, eq)), key)) return long(i);
  }
  return -1;
}

std::optional<std::string> TIniFile::Find(const std::string& section, const std::string& key) const {
  long header = FindSection(section);
  if (header < 0) return std::nullopt;
  long at = FindKey(header, key);
  if (at < 0) return std::nullopt;
  const std::string& t = lines_[size_t(at)].text;
  // Split at the first '=', so "a=b=c" gives "b=c". A ';' after the value stays part of it.
  std::string value = TrimBlanks(t.substr(t.find('=') + 1));
  if (value.size() > kMaxValueLength) value.resize(kMaxValueLength);
  return value;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  auto v = Find(section, key);
  // A key present with an empty value gives the empty string, not the default.
  return v ? *v : def;
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key, int32_t def) const {
  auto v = Find(section, key);
  if (!v) return def;
  auto n = ParseIniInteger(*v);
  return n ? *n : def;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  // Only numbers count: "1" is true and "0" false, while a word such as "yes" gives the default.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  // Each call rewrites the whole file; for several values, call SetString for each and Save once.
  SetString(section, key, value);
  Save();
}

void TIniFile::SetString(const std::string& section, const std::string& key, const std::string& value) {
  // New lines take the line end the file already uses.
  std::string eol = "\r\n";
  for (const TLine& l : lines_)
    if (!l.end.empty()) {
      eol = l.end;
      break;
    }
  const std::string text = key + "=" + value;
  // A last line without a line end gets one before a line is added after it.
  auto endLast = [&] {
    if (lines_.empty() || !lines_.back().end.empty()) return;
    lines_.back().end = eol;
    // The raw bytes need the line end as well, since Save writes an unchanged line from them and
    // ignores its end.
    lines_.back().raw += Encode(eol);
  };
  long header = FindSection(section);
  if (header < 0) {
    endLast();
    lines_.push_back({"[" + section + "]", eol, "", true});
    lines_.push_back({text, eol, "", true});
  } else if (long at = FindKey(header, key); at >= 0) {
    // The whole line is replaced, with the caller's spelling of the key and no blanks around '=';
    // its line end stays.
    lines_[size_t(at)].text = text;
    lines_[size_t(at)].changed = true;
  } else {
    // After the last non-blank line of the section.
    size_t insert = size_t(header) + 1;
    // With "[A]", "x=1", a blank line and "[B]", insert goes from 1 to 2: the new key lands below
    // "x=1" and the blank line still separates the sections.
    for (size_t i = size_t(header) + 1; i < lines_.size(); ++i) {
      if (SectionName(lines_[i].text)) break;
      if (!TrimBlanks(lines_[i].text).empty()) insert = i + 1;
    }
    if (insert == lines_.size()) endLast();
    lines_.insert(lines_.begin() + long(insert), TLine{text, eol, "", true});
  }
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::Save() const {
  std::string all;
  if (encoding_ == enUtf8Mark) all = kUtf8Mark;
  if (encoding_ == enUtf16LE && marked_) all = "\xFF\xFE";
  if (encoding_ == enUtf16BE && marked_) all = "\xFE\xFF";
  for (const TLine& l : lines_) all += l.changed ? Encode(l.text + l.end) : l.raw;
  try {
    ReplaceFileAtomically(path_, all);
  } catch (const EFileError& e) {
    // The change stays in memory when writing fails, so lookups already return the new value.
    throw EXLSError("Unable to write to " + path_ + ": " + e.Reason());
  }
}
