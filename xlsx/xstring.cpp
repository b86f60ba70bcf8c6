/*
 * Shortens the string in place in one pass: the write position never passes the read position, so
 * no unread character is overwritten.
 */
#include "xlsx/xstring.h"

namespace {

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The code of an escape at s[i], or -1.
int EscapeAt(const WideString& s, size_t i) {
  // The length test comes first, so s[i + 6] is never read past the end.
  if (i + 7 > s.size() || s[i] != u'_' || s[i + 1] != u'x' || s[i + 6] != u'_') return -1;
  int v = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    int d = HexDigit(s[k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

}  // namespace

void DecodeXStringEscapes(WideString& s, size_t from) {
  size_t i = s.find(u'_', from);
  if (i == WideString::npos) return;
  size_t out = i;
  while (i < s.size()) {
    int v = s[i] == u'_' ? EscapeAt(s, i) : -1;
    if (v >= 0) {
      s[out++] = static_cast<char16_t>(v);
      // Resuming after all seven characters keeps a decoded underscore from starting another
      // escape.
      i += 7;
    } else {
      s[out++] = s[i++];
    }
  }
  s.resize(out);
}
