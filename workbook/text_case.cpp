/*
 * Upper-cases UTF-16 text unit by unit, so its length stays the same, and compares texts by their
 * upper-case units.
 */
#include "workbook/text_case.h"

#include "platform/platform.h"

char16_t UpperChar(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
  // Surrogate halves pass unchanged, so characters above U+FFFF match only exactly.
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  return platform::UpperCaseUnit(c);
}

WideString UpperText(std::u16string_view s) {
  WideString u(s);
  for (char16_t& c : u) c = UpperChar(c);
  return u;
}

bool SameTextIgnoreCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}
