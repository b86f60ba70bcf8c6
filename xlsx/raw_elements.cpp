#include "xlsx/raw_elements.h"

#include <cstring>

#include "xlsx/byte_search.h"
#include "xlsx/xml_reader.h"

namespace {

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline const char* SkipBlanks(const char* p, const char* e) {
  while (p < e && IsBlank(*p)) ++p;
  return p;
}

// True when the bytes at p are lit; p is moved past them.
inline bool Take(const char*& p, const char* e, std::string_view lit) {
  if (static_cast<size_t>(e - p) < lit.size() || std::memcmp(p, lit.data(), lit.size()) != 0) return false;
  p += lit.size();
  return true;
}

// Character data up to the next "<", which must begin the end tag `close`.
// p is moved past that end tag.
inline bool TakeText(const char*& p, const char* e, std::string_view close, std::string_view& text) {
  const char* lt = FindByte(p, e, '<');
  if (!lt) return false;
  text = std::string_view(p, static_cast<size_t>(lt - p));
  p = lt;
  return Take(p, e, close);
}

// A "t" element of plain text: "<t>TEXT</t>" or with xml:space="preserve",
// which keeps the blanks around the text.
inline bool TakeT(const char*& p, const char* e, std::string_view& text) {
  bool preserve;
  if (Take(p, e, "<t>")) preserve = false;
  else if (Take(p, e, "<t xml:space=\"preserve\">")) preserve = true;
  else return false;
  if (!TakeText(p, e, "</t>", text)) return false;
  if (!preserve) text = TrimXMLText(text);
  return true;
}

}  // namespace

const char* ScanRawCell(const char* p, const char* e, TRawCell& cell) {
  if (!Take(p, e, "<c")) return nullptr;
  // Attributes: blank, name, '="', value, '"'; then ">" or "/>".
  for (;;) {
    const char* a = SkipBlanks(p, e);
    if (a >= e) return nullptr;
    if (*a == '>' || *a == '/') {
      p = a;
      break;
    }
    if (a == p || e - a < 3 || a[1] != '=' || a[2] != '"') return nullptr;
    bool* has;
    std::string_view* value;
    switch (*a) {
      case 'r': has = &cell.has_r, value = &cell.r; break;
      case 's': has = &cell.has_s, value = &cell.s; break;
      case 't': has = &cell.has_t, value = &cell.t; break;
      default: return nullptr;
    }
    if (*has) return nullptr;  // the tree reports the duplicate
    const char* v = a + 3;
    const char* q = FindByte(v, e, '"');
    if (!q || q + 1 >= e || !(IsBlank(q[1]) || q[1] == '>' || q[1] == '/')) return nullptr;
    *has = true;
    *value = std::string_view(v, static_cast<size_t>(q - v));
    p = q + 1;
  }
  if (Take(p, e, "/>")) return p;
  if (!Take(p, e, ">")) return nullptr;
  p = SkipBlanks(p, e);
  if (Take(p, e, "<v>")) {
    std::string_view text;
    if (!TakeText(p, e, "</v>", text)) return nullptr;
    cell.has_v = true;
    cell.v = TrimXMLText(text);
    cell.levels = 2;
  } else if (Take(p, e, "<is>")) {
    p = SkipBlanks(p, e);
    if (!TakeT(p, e, cell.is_text)) return nullptr;
    p = SkipBlanks(p, e);
    if (!Take(p, e, "</is>")) return nullptr;
    cell.has_is = true;
    cell.levels = 3;
  }
  p = SkipBlanks(p, e);
  return Take(p, e, "</c>") ? p : nullptr;
}

const char* ScanRawSharedString(const char* p, const char* e, std::string_view& text) {
  if (!Take(p, e, "<si>")) return nullptr;
  p = SkipBlanks(p, e);
  if (!TakeT(p, e, text)) return nullptr;
  p = SkipBlanks(p, e);
  return Take(p, e, "</si>") ? p : nullptr;
}
