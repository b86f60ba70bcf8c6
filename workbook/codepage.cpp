/*
 * Converts between 8-bit text and UTF-16 through iconv, and falls back to one byte per character
 * where no converter can be had. Decoding, encoding and the check for unencodable text each turn
 * the code page number into an iconv name, open a converter for that call alone and run the input
 * through a fixed stack buffer until it is used up. Pure ASCII skips the converter when decoding
 * or checking. The only state shared between calls is the process-wide ANSI code page.
 */
#include "workbook/codepage.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// Relaxed order is enough for its loads and stores, because no other data is published through
// this number.
std::atomic<int> g_ansi_codepage{936};

// Single-byte text: each byte is the character of the same code.
WideString Latin1(std::span<const uint8_t> bytes) {
  WideString out(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = bytes[i];
  return out;
}

// Owns one iconv descriptor. Opening can fail, so callers test ok() before get().
class TIconv {
 public:
  TIconv(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~TIconv() {
    if (ok()) iconv_close(cd_);
  }
  // A copy would close the same descriptor twice.
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;
  // iconv_open reports failure as (iconv_t)-1, not as null.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

int GetAnsiCodePage() { return g_ansi_codepage.load(std::memory_order_relaxed); }
void SetAnsiCodePage(int codepage) { g_ansi_codepage.store(codepage, std::memory_order_relaxed); }

// An empty result is the signal for "no converter", which the three conversion functions test
// before they trust the descriptor.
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
  if (codepage == 1200) return Latin1(bytes);
  std::string name = CodePageIconvName(codepage);
  if (name.empty()) return Latin1(bytes);
  bool ascii = true;
  // Bytes below 80h are taken over unchanged, which spares opening a converter.
  for (uint8_t b : bytes)
    if (b >= 0x80) { ascii = false; break; }
  if (ascii && name != "UTF-16LE") return Latin1(bytes);
  TIconv cv("UTF-16LE", name);
  if (!cv.ok()) return Latin1(bytes);

  WideString out;
  out.reserve(bytes.size());
  char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
  size_t in_left = bytes.size();
  char16_t buf[512];
  while (in_left > 0) {
    char* o = reinterpret_cast<char*>(buf);
    size_t o_left = sizeof(buf);
    size_t r = iconv(cv.get(), &in, &in_left, &o, &o_left);
    // Appended before the error check, since iconv may have converted part of the input before it
    // stopped. It counts bytes, hence the division by 2.
    out.append(buf, (sizeof(buf) - o_left) / 2);
    if (r == static_cast<size_t>(-1)) {
      // Only the buffer was full. iconv has already advanced in and in_left, so the next round
      // goes on from there.
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (truncated sequence at the end): one byte becomes U+FFFD.
      out.push_back(u'\uFFFD');
      // Steps over one byte only, so decoding resumes at the very next one. With code page 936,
      // the bytes 41 81 give "A", then U+FFFD for the lead byte that has no second byte.
      ++in;
      --in_left;
      // Null arguments put the converter back in its initial state, so the bad sequence does not
      // affect what follows.
      iconv(cv.get(), nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

WideString DecodeCodePage(std::string_view bytes, int codepage) {
  return DecodeCodePage(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                        codepage);
}

std::string EncodeCodePage(std::u16string_view text, int codepage) {
  std::string out;
  if (text.empty()) return out;
  std::string name = CodePageIconvName(codepage);
  // The converter is built before the name is tested, so an empty name is replaced by a valid one
  // here; the next test then ignores that converter.
  TIconv cv(name.empty() ? std::string("ISO-8859-1") : name, "UTF-16LE");
  if (name.empty() || !cv.ok()) {
    // U+00E9 becomes the byte E9, while U+4E2D becomes "?".
    for (char16_t c : text) out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
    return out;
  }
  out.reserve(text.size() * 2);
  char* in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
  size_t in_left = text.size() * 2;
  char buf[1024];
  while (in_left > 0) {
    char* o = buf;
    size_t o_left = sizeof(buf);
    size_t r = iconv(cv.get(), &in, &in_left, &o, &o_left);
    out.append(buf, sizeof(buf) - o_left);
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // A character the code page lacks (or a lone surrogate): "?" in its place.
      size_t skip = 2;
      // A full surrogate pair is skipped as a unit and yields one "?": D83D DE00 skips 4 bytes, a
      // lone D83D skips 2.
      if (in_left >= 4) {
        char16_t c;
        std::memcpy(&c, in, 2);
        char16_t d;
        std::memcpy(&d, in + 2, 2);
        if (c >= 0xD800 && c < 0xDC00 && d >= 0xDC00 && d < 0xE000) skip = 4;
      }
      if (skip > in_left) skip = in_left;
      out.push_back('?');
      in += skip;
      in_left -= skip;
      iconv(cv.get(), nullptr, nullptr, nullptr, nullptr);
    }
  }
  // Flush any shift state.
  char* o = buf;
  // Stateful encodings may still owe closing bytes, which iconv writes when it is called without
  // input.
  size_t o_left = sizeof(buf);
  iconv(cv.get(), nullptr, nullptr, &o, &o_left);
  out.append(buf, sizeof(buf) - o_left);
  return out;
}

std::optional<size_t> FindUnencodable(std::u16string_view text, int codepage) {
  bool ascii = true;
  for (char16_t c : text)
    if (c >= 0x80) { ascii = false; break; }
  if (ascii) return std::nullopt;  // every code page here keeps ASCII
  std::string name = CodePageIconvName(codepage);
  TIconv cv(name.empty() ? std::string("ISO-8859-1") : name, "UTF-16LE");
  // The same fallback as in EncodeCodePage, so here the limit is U+00FF.
  if (name.empty() || !cv.ok()) {
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] > 0xFF) return i;
    return std::nullopt;
  }
  char* const start = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
  char* in = start;
  size_t in_left = text.size() * 2;
  char buf[1024];
  while (in_left > 0) {
    char* o = buf;
    size_t o_left = sizeof(buf);
    // Any result but -1 means that the whole input was converted. The output in buf is never used.
    if (iconv(cv.get(), &in, &in_left, &o, &o_left) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // iconv leaves in at the first character it could not convert. For "A" and U+4E2D in code page
    // 1252 it has moved 2 bytes, which gives index 1.
    return size_t(in - start) / 2;  // EILSEQ, or EINVAL for a lone surrogate at the end
  }
  return std::nullopt;
}
