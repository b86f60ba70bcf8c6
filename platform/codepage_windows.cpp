// Code page conversion through the system's code page functions.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/platform.h"
#include "workbook/codepage.h"

namespace platform {

namespace {

// BIFF names some code pages by numbers of its own.
UINT SystemCodePage(int codepage) {
  switch (codepage) {
    case 367: return 20127;
    case 32768: return 10000;
    case 32769: return 1252;
    default: return static_cast<UINT>(codepage);
  }
}

// The length of the character that starts at p (1 when it cannot be told).
size_t CharLength(UINT cp, const uint8_t* p, size_t left) {
  const uint8_t b = p[0];
  if (b < 0x80 || left < 2) return 1;
  if (cp == CP_UTF8) {
    size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return n <= left ? n : 1;
  }
  if (cp == 54936 && left >= 4 && p[1] >= 0x30 && p[1] <= 0x39) return 4;
  return IsDBCSLeadByteEx(cp, b) ? 2 : 1;
}

bool Decode(UINT cp, const uint8_t* p, size_t n, std::u16string& out) {
  int w = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(p), int(n), nullptr, 0);
  if (w <= 0) return false;
  size_t at = out.size();
  out.resize(at + size_t(w));
  MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(p), int(n),
                      reinterpret_cast<wchar_t*>(out.data() + at), w);
  return true;
}

// False when a character had no form in the code page.
bool Encode(UINT cp, const char16_t* p, size_t n, std::string& out) {
  const wchar_t* w = reinterpret_cast<const wchar_t*>(p);
  BOOL usedDefault = FALSE;
  // These two hold every character and take no default character.
  const bool utf8 = cp == CP_UTF8 || cp == 54936;
  DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL* used = utf8 ? nullptr : &usedDefault;
  int b = WideCharToMultiByte(cp, flags, w, int(n), nullptr, 0, nullptr, used);
  if (b <= 0 || usedDefault) return false;
  size_t at = out.size();
  out.resize(at + size_t(b));
  WideCharToMultiByte(cp, flags, w, int(n), out.data() + at, b, nullptr, used);
  return true;
}

}  // namespace

bool DecodeText(std::span<const uint8_t> bytes, int codepage, std::u16string& out) {
  const UINT cp = SystemCodePage(codepage);
  if (!IsValidCodePage(cp)) return false;
  out.clear();
  if (bytes.size() < 0x7FFFFFFF && Decode(cp, bytes.data(), bytes.size(), out)) return true;
  // Character by character: a byte that starts no valid character becomes
  // U+FFFD and the next byte is tried.
  out.clear();
  for (size_t i = 0; i < bytes.size();) {
    size_t len = CharLength(cp, bytes.data() + i, bytes.size() - i);
    if (Decode(cp, bytes.data() + i, len, out)) {
      i += len;
    } else {
      out.push_back(u'\uFFFD');
      ++i;
    }
  }
  return true;
}

bool DecodeTextStrict(std::span<const uint8_t> bytes, int codepage, std::u16string& out, size_t& bad) {
  const UINT cp = SystemCodePage(codepage);
  if (!IsValidCodePage(cp)) return false;
  out.clear();
  bad = bytes.size();
  if (bytes.size() < 0x7FFFFFFF && Decode(cp, bytes.data(), bytes.size(), out)) return true;
  // Character by character, up to the first that does not decode.
  out.clear();
  for (size_t i = 0; i < bytes.size();) {
    size_t len = CharLength(cp, bytes.data() + i, bytes.size() - i);
    if (!Decode(cp, bytes.data() + i, len, out)) {
      bad = i;
      break;
    }
    i += len;
  }
  return true;
}

bool EncodeText(std::u16string_view text, int codepage, std::string& out) {
  const UINT cp = SystemCodePage(codepage);
  if (!IsValidCodePage(cp)) return false;
  out.clear();
  if (text.size() < 0x7FFFFFFF && Encode(cp, text.data(), text.size(), out)) return true;
  // Character by character: one "?" for each character the code page lacks,
  // a surrogate pair counting as one.
  out.clear();
  for (size_t i = 0; i < text.size();) {
    size_t len = 1;
    if (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      len = 2;
    if (!Encode(cp, text.data() + i, len, out)) out.push_back('?');
    i += len;
  }
  return true;
}

bool FindUnencodableText(std::u16string_view text, int codepage, std::optional<size_t>& at) {
  const UINT cp = SystemCodePage(codepage);
  if (!IsValidCodePage(cp)) return false;
  at.reset();
  std::string out;
  if (text.size() < 0x7FFFFFFF && Encode(cp, text.data(), text.size(), out)) return true;
  for (size_t i = 0; i < text.size();) {
    size_t len = 1;
    if (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      len = 2;
    out.clear();
    if (!Encode(cp, text.data() + i, len, out)) {
      at = i;
      break;
    }
    i += len;
  }
  return true;
}

}  // namespace platform
