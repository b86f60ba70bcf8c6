// Code page conversion through iconv.
#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "workbook/codepage.h"

namespace platform {

namespace {

// Owns one iconv descriptor for the length of a call. Copying is deleted because two owners would
// close the same descriptor twice.
class TIconv {
 public:
  TIconv(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~TIconv() {
    if (ok()) iconv_close(cd_);
  }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;
  // iconv_open reports failure as -1, not null, so the destructor must make this test before
  // closing.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Converts to UTF-16 up to the end of the input or the first byte that
// starts no valid (or no complete) character; true at the end.
bool DecodeRun(iconv_t cv, char*& in, size_t& in_left, std::u16string& out) {
  char16_t buf[512];
  while (in_left > 0) {
    char* o = reinterpret_cast<char*>(buf);
    size_t o_left = sizeof(buf);
    size_t r = iconv(cv, &in, &in_left, &o, &o_left);
    out.append(buf, (sizeof(buf) - o_left) / 2);
    if (r == static_cast<size_t>(-1) && errno != E2BIG) return false;  // EILSEQ, or EINVAL at the end
  }
  return true;
}

}  // namespace

bool DecodeText(std::span<const uint8_t> bytes, int codepage, std::u16string& out) {
  TIconv cv("UTF-16LE", CodePageIconvName(codepage));
  if (!cv.ok()) return false;
  out.clear();
  out.reserve(bytes.size());
  char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
  size_t in_left = bytes.size();
  while (!DecodeRun(cv.get(), in, in_left, out)) {
    // One byte that starts no valid character becomes U+FFFD.
    out.push_back(u'\uFFFD');
    ++in;
    --in_left;
    iconv(cv.get(), nullptr, nullptr, nullptr, nullptr);
  }
  return true;
}

bool DecodeTextStrict(std::span<const uint8_t> bytes, int codepage, std::u16string& out, size_t& bad) {
  TIconv cv("UTF-16LE", CodePageIconvName(codepage));
  if (!cv.ok()) return false;
  out.clear();
  out.reserve(bytes.size());
  char* const start = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
  char* in = start;
  size_t in_left = bytes.size();
  DecodeRun(cv.get(), in, in_left, out);
  bad = static_cast<size_t>(in - start);
  return true;
}

bool EncodeText(std::u16string_view text, int codepage, std::string& out) {
  TIconv cv(CodePageIconvName(codepage), "UTF-16LE");
  if (!cv.ok()) return false;
  out.clear();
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
      // With a page that lacks it, the pair D83D DE00 skips 4 bytes and gives one "?". A lone D83D
      // before 0041 skips 2, so the "A" is still converted.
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
  size_t o_left = sizeof(buf);
  iconv(cv.get(), nullptr, nullptr, &o, &o_left);
  out.append(buf, sizeof(buf) - o_left);
  return true;
}

// False means only that the converter can't be opened. On true, an empty at means that the whole
// text converts; the converted bytes are thrown away.
bool FindUnencodableText(std::u16string_view text, int codepage, std::optional<size_t>& at) {
  TIconv cv(CodePageIconvName(codepage), "UTF-16LE");
  if (!cv.ok()) return false;
  at.reset();
  char* const start = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
  char* in = start;
  size_t in_left = text.size() * 2;
  char buf[1024];
  while (in_left > 0) {
    char* o = buf;
    size_t o_left = sizeof(buf);
    if (iconv(cv.get(), &in, &in_left, &o, &o_left) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // iconv leaves in at the start of the failing character, so byte offset 4 gives index 2. For a
    // surrogate pair this is its first half.
    at = size_t(in - start) / 2;  // EILSEQ, or EINVAL for a lone surrogate at the end
    break;
  }
  return true;
}

}  // namespace platform
