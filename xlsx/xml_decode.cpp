#include "xlsx/xml_decode.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

struct TNamedRef {
  std::string_view name;
  char16_t code;
};

// "&apos;" is an XML entity like the other four; "&nbsp;" is read as a
// plain space.
constexpr TNamedRef kBasicRefs[] = {
    {"amp", 38}, {"lt", 60}, {"gt", 62}, {"quot", 34}, {"apos", 39}, {"nbsp", 32},
};

// HTML 4.01 names of the ISO 8859-1 characters 161 to 255, in code order.
constexpr std::string_view kLatin1Refs[] = {
    "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
    "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",
    "sup3",   "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",
    "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",
    "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute",
    "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",
    "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave",
    "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",    "ntilde",
    "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave", "uacute",
    "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};
static_assert(std::size(kLatin1Refs) == 95);

constexpr size_t kMaxRefLength = 12;  // longest reference body we look for ("#x10FFFF" and names)

void AppendCodePoint(WideString& out, uint32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<char16_t>(cp);
  }
}

// Body of a reference (between "&" and ";"): the code point, or -1.
int32_t ResolveRef(std::string_view body) {
  if (body.size() >= 2 && body[0] == '#') {
    uint32_t v = 0;
    std::from_chars_result r;
    if (body[1] == 'x' || body[1] == 'X') {
      if (body.size() < 3) return -1;
      r = std::from_chars(body.data() + 2, body.data() + body.size(), v, 16);
    } else {
      r = std::from_chars(body.data() + 1, body.data() + body.size(), v, 10);
    }
    if (r.ec != std::errc() || r.ptr != body.data() + body.size()) return -1;
    if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return -1;
    return static_cast<int32_t>(v);
  }
  for (const auto& r : kBasicRefs)
    if (r.name == body) return r.code;
  for (size_t i = 0; i < std::size(kLatin1Refs); ++i)
    if (kLatin1Refs[i] == body) return static_cast<int32_t>(161 + i);
  return -1;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
  return s;
}

}  // namespace

void AppendXMLText(WideString& out, std::string_view raw) {
  const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
  const size_t n = raw.size();
  size_t i = 0;
  while (i < n) {
    // ASCII run without references: widen directly.
    size_t j = i;
    while (j < n && p[j] < 0x80 && p[j] != '&' && p[j] != '\r') ++j;
    if (j > i) {
      size_t old = out.size();
      out.resize(old + (j - i));
      for (size_t k = i; k < j; ++k) out[old + k - i] = p[k];
      i = j;
      if (i >= n) break;
    }
    unsigned char c = p[i];
    if (c == '\r') {
      // A line end written as CR LF or as a lone CR reads as LF; only
      // "&#13;" gives a CR.
      out += u'\n';
      i += i + 1 < n && p[i + 1] == '\n' ? 2 : 1;
      continue;
    }
    if (c == '&') {
      size_t lim = std::min(n, i + 2 + kMaxRefLength);
      size_t semi = i + 1;
      while (semi < lim && p[semi] != ';' && p[semi] != '&') ++semi;
      if (semi < lim && p[semi] == ';') {
        int32_t cp = ResolveRef(raw.substr(i + 1, semi - i - 1));
        if (cp >= 0) {
          AppendCodePoint(out, static_cast<uint32_t>(cp));
          i = semi + 1;
          continue;
        }
      }
      out += u'&';
      ++i;
      continue;
    }
    // UTF-8 sequence.
    uint32_t cp;
    size_t len;
    if (c >= 0xC2 && c <= 0xDF) {
      cp = c & 0x1F;
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      cp = c & 0x0F;
      len = 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      cp = c & 0x07;
      len = 4;
    } else {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    size_t k = 1;
    for (; k < len && i + k < n && (p[i + k] & 0xC0) == 0x80; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
    bool ok = k == len;
    if (ok && len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (ok && len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ok = false;
    if (!ok) {
      out += u'\uFFFD';
      i += k;  // the bytes read so far form one invalid sequence
      continue;
    }
    AppendCodePoint(out, cp);
    i += len;
  }
}

WideString DecodeXMLText(std::string_view raw) {
  WideString w;
  w.reserve(raw.size());
  AppendXMLText(w, raw);
  return w;
}

namespace {

// The value of s when it is one to `max` plain decimal digits, as nearly
// every number in a part is written; false for anything else.
inline bool PlainDigits(std::string_view s, size_t max, uint64_t& v) {
  if (s.empty() || s.size() > max) return false;
  uint64_t n = 0;
  for (char ch : s) {
    const unsigned d = static_cast<unsigned>(ch) - '0';
    if (d > 9) return false;
    n = n * 10 + d;
  }
  v = n;
  return true;
}

}  // namespace

bool TryXMLInt(std::string_view s, int32_t& v) {
  // Nine digits always fit.
  if (uint64_t n; PlainDigits(s, 9, n)) {
    v = static_cast<int32_t>(n);
    return true;
  }
  s = TrimBlanks(s);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool TryXMLPositionSpaced(std::string_view s, uint32_t& v) {
  auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  uint64_t n = 0;
  // Leading zeros do not count towards the ten digits a position may have.
  while (s.size() > 1 && s.front() == '0') s.remove_prefix(1);
  if (!PlainDigits(s, 10, n) || n > UINT32_MAX) return false;
  v = static_cast<uint32_t>(n);
  return true;
}

int32_t XMLInt(std::string_view s) {
  int32_t v = 0;
  return TryXMLInt(s, v) ? v : 0;
}

double XMLFloat(std::string_view s) {
  // Whole numbers of up to 15 digits are exact in a double: the same value
  // as the general conversion gives.
  if (uint64_t n; PlainDigits(s, 15, n)) return static_cast<double>(n);
  s = TrimBlanks(s);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return 0;
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return 0;
  return v;
}

void ParseCellRef(std::string_view s, int32_t& col, int32_t& row) {
  // The usual shape, as every writer puts it in "r": up to three capital
  // letters, then up to nine digits (too few to overflow). Anything else
  // takes the general path below, which gives the same result for these.
  if (s.size() >= 2 && s.size() <= 12) {
    size_t i = 0;
    int32_t c = 0;
    while (i < 3 && i < s.size() && s[i] >= 'A' && s[i] <= 'Z') c = c * 26 + (s[i++] - 'A' + 1);
    if (uint64_t r; i > 0 && PlainDigits(s.substr(i), 9, r)) {
      col = c - 1;
      row = static_cast<int32_t>(r) - 1;
      return;
    }
  }
  // Absolute markers ("$B$7") and lower-case letters are tolerated.
  size_t end = s.size();
  size_t d = end;
  while (d > 0 && s[d - 1] >= '0' && s[d - 1] <= '9') --d;
  std::string_view digits = s.substr(d);
  size_t a = d;
  while (a > 0 && s[a - 1] == '$') --a;
  size_t l = a;
  while (l > 0 && ((s[l - 1] >= 'A' && s[l - 1] <= 'Z') || (s[l - 1] >= 'a' && s[l - 1] <= 'z'))) --l;
  int64_t c = 0;
  for (size_t i = l; i < a; ++i) {
    char ch = s[i];
    int v = (ch >= 'a' ? ch - 'a' : ch - 'A') + 1;
    c = c * 26 + v;
    if (c > INT32_MAX) c = INT32_MAX;
  }
  int32_t r = 0;
  auto res = std::from_chars(digits.data(), digits.data() + digits.size(), r, 10);
  if (digits.empty() || res.ec != std::errc() || res.ptr != digits.data() + digits.size())
    throw EXLSError("'" + std::string(digits) + "' is not a valid integer value");
  col = static_cast<int32_t>(c - 1);
  row = r - 1;
}

void ParseAreaRef(std::string_view s, int32_t& col1, int32_t& row1, int32_t& col2, int32_t& row2) {
  size_t colon = s.find(':');
  if (colon == std::string_view::npos) {
    ParseCellRef(s, col1, row1);
    col2 = col1;
    row2 = row1;
    return;
  }
  ParseCellRef(s.substr(0, colon), col1, row1);
  ParseCellRef(s.substr(colon + 1), col2, row2);
}

TCellError XMLErrorValue(std::string_view s) {
  if (s == "#NULL!") return errNull;
  if (s == "#DIV/0!") return errDiv0;
  if (s == "#VALUE!") return errValue;
  if (s == "#REF!") return errRef;
  if (s == "#NAME?") return errName;
  if (s == "#NUM!") return errNum;
  if (s == "#N/A") return errNA;
  return errError;
}
