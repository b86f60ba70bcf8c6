/*
 * Converts between 8-bit code page text and UTF-16, leaving the real conversion to the platform
 * layer. The name table doubles as the gate: a code page with an empty name never reaches the
 * platform converter. The lenient decoder and the encoder then fall back to mapping codes up to
 * FFh one to one, while the strict decoder reports failure. The process-wide ANSI code page is the
 * one piece of shared state, and the conversions here take their code page as a parameter instead
 * of reading it.
 */
#include "workbook/codepage.h"

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

namespace {

std::atomic<int> g_ansi_codepage{936};

// Single-byte text: each byte is the character of the same code.
WideString Latin1(std::span<const uint8_t> bytes) {
  WideString out(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = bytes[i];
  return out;
}

}  // namespace

// Relaxed order is enough because the number stands alone: no other data is published through it.
int GetAnsiCodePage() { return g_ansi_codepage.load(std::memory_order_relaxed); }
void SetAnsiCodePage(int codepage) { g_ansi_codepage.store(codepage, std::memory_order_relaxed); }

std::string CodePageIconvName(int codepage) {
  switch (codepage) {
    case 367:
    case 20127: return "ASCII";
    case 437: return "CP437";
    case 850: return "CP850";
    case 852: return "CP852";
    case 866: return "CP866";
    case 874: return "CP874";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1250: case 1251: case 1252: case 1253: case 1254: case 1255: case 1256: case 1257: case 1258:
      return "CP" + std::to_string(codepage);
    case 1361: return "JOHAB";
    case 10000:
    case 32768: return "MACINTOSH";  // BIFF CODEPAGE 8000h: Apple Roman
    case 10007: return "MAC-CYRILLIC";
    case 10017: return "MACUKRAINIAN";
    case 10029: return "MAC-CENTRALEUROPE";
    case 10079: return "MAC-IS";
    case 32769: return "CP1252";     // BIFF CODEPAGE 8001h: Windows ANSI
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28595: return "ISO-8859-5";
    case 28597: return "ISO-8859-7";
    case 28599: return "ISO-8859-9";
    case 28605: return "ISO-8859-15";
    case 54936: return "GB18030";
    case 65001: return "UTF-8";
    default: return {};
  }
}

WideString DecodeCodePage(std::span<const uint8_t> bytes, int codepage) {
  if (bytes.empty()) return {};
  if (codepage == 1200 || CodePageIconvName(codepage).empty()) return Latin1(bytes);
  bool ascii = true;
  for (uint8_t b : bytes)
    if (b >= 0x80) { ascii = false; break; }
  if (ascii) return Latin1(bytes);
  WideString out;
  // A failed conversion may have left part of its text in out, so the fallback starts again from
  // the bytes.
  if (!platform::DecodeText(bytes, codepage, out)) return Latin1(bytes);
  return out;
}

bool DecodeCodePageStrict(std::span<const uint8_t> bytes, int codepage, WideString& out, size_t& bad) {
  out.clear();
  bad = 0;
  if (bytes.empty()) return true;
  if (CodePageIconvName(codepage).empty() || !platform::DecodeTextStrict(bytes, codepage, out, bad)) {
    bad = SIZE_MAX;
    return false;
  }
  // The converter returning true only means that it ran; the text is valid when bad has reached
  // the end of the input.
  return bad == bytes.size();
}

size_t CodePageWholeLength(std::span<const uint8_t> bytes, int codepage) {
  // GBK and GB18030: a lead byte 81-FE takes one more byte, or in GB18030
  // three more when the next is a digit. Single-byte code pages have no
  // partial characters.
  if (codepage != 936 && codepage != 54936) return bytes.size();
  // With code page 936, 41 B0 A1 B0 gives 3: one single byte, one pair, then a lead byte without
  // its partner. With 54936, 81 30 81 gives 0, as the digit 30 calls for four bytes.
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    const uint8_t b = bytes[i];
    size_t len = 1;
    if (b >= 0x81 && b <= 0xFE) {
      if (i + 1 >= n) break;
      len = codepage == 54936 && bytes[i + 1] >= 0x30 && bytes[i + 1] <= 0x39 ? 4 : 2;
    }
    if (i + len > n) break;
    i += len;
  }
  return i;
}

WideString DecodeCodePage(std::string_view bytes, int codepage) {
  return DecodeCodePage(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                        codepage);
}

std::string EncodeCodePage(std::u16string_view text, int codepage) {
  std::string out;
  if (text.empty()) return out;
  if (CodePageIconvName(codepage).empty() || !platform::EncodeText(text, codepage, out)) {
    out.clear();
    // This goes by UTF-16 unit, so a surrogate pair becomes two question marks.
    for (char16_t c : text) out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
  }
  return out;
}

std::optional<size_t> FindUnencodable(std::u16string_view text, int codepage) {
  bool ascii = true;
  for (char16_t c : text)
    if (c >= 0x80) { ascii = false; break; }
  if (ascii) return std::nullopt;  // every code page here keeps ASCII
  std::optional<size_t> at;
  // An empty at after a true return means that all of the text can be encoded; after false, at is
  // ignored.
  if (!CodePageIconvName(codepage).empty() && platform::FindUnencodableText(text, codepage, at)) return at;
  // Same FFh limit as the fallback in EncodeCodePage, so the index is that of the first unit it
  // would replace.
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] > 0xFF) return i;
  return std::nullopt;
}
