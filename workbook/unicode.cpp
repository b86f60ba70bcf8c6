/*
 * Converts text between UTF-8 and UTF-16 in both directions, replacing malformed input with U+FFFD
 * instead of failing. The functions that return a new string are thin wrappers over the two that
 * write into a caller's buffer; of these, the decoder replaces the buffer's content and the
 * encoder adds to it.
 */
#include "workbook/unicode.h"

WideString Utf8ToWide(std::string_view s) {
  WideString out;
  Utf8ToWideInto(s, out);
  return out;
}

void Utf8ToWideInto(std::string_view s, WideString& out) {
  out.clear();
  // No sequence gives more UTF-16 units than it has bytes, so this one reservation is enough.
  out.reserve(s.size());
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    uint32_t cp;
    int len;
    if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
    else { out.push_back(0xFFFD); ++i; continue; }
    // A sequence cut off by the end of the text; checking here keeps the loop below from reading
    // past it.
    if (i + len > n) { out.push_back(0xFFFD); ++i; continue; }
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Smallest code point allowed for each length, indexed by len. The bytes C0 80 decode to 0,
    // below 0x80, and are refused as overlong.
    static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      // Skips only the lead byte, so a good character after it survives: E2 41 gives U+FFFD, then
      // "A".
      ++i;
      continue;
    }
    // U+1F600 leaves 0xF600 here, which splits into D83D and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
}

std::string WideToUtf8(std::u16string_view s) {
  std::string out;
  AppendUtf8(s, out);
  return out;
}

void AppendUtf8(std::u16string_view s, std::string& out, bool escape) {
  // Room for the worst case (three bytes a unit), written through a pointer
  // and cut to what was written: a listing of millions of cells comes
  // through here.
  const size_t at = out.size();
  out.resize(at + 3 * s.size());
  char* p = out.data() + at;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    if (cp < 0x80) {
      // An escaped unit takes two bytes, still within its three.
      if (escape && (cp == '\\' || cp == '\t' || cp == '\n' || cp == '\r')) {
        *p++ = '\\';
        *p++ = cp == '\\' ? '\\' : cp == '\t' ? 't' : cp == '\n' ? 'n' : 'r';
      } else {
        *p++ = static_cast<char>(cp);
      }
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;  // two units, four bytes: within the room of two units
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // lone surrogate
    }
    if (cp < 0x800) {
      *p++ = static_cast<char>(0xC0 | (cp >> 6));
      *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *p++ = static_cast<char>(0xE0 | (cp >> 12));
      *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *p++ = static_cast<char>(0xF0 | (cp >> 18));
      *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  out.resize(static_cast<size_t>(p - out.data()));
}
