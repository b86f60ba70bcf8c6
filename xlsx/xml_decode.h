// Decoding of the raw texts of XML parts: entity and character references,
// UTF-8 to UTF-16, numbers written with "." and cell references.
#pragma once

#include <cstdint>
#include <string_view>

#include "workbook/types.h"

// Resolves references in one pass from left to right ("&amp;lt;" gives
// "&lt;"), then UTF-8: the five XML entities, the HTML names of ISO 8859-1
// characters, "&nbsp;" (a plain space), and decimal or hexadecimal character
// references of any length. Unknown references stay as written; invalid UTF-8
// gives U+FFFD. Line ends written as CR LF or a lone CR read as LF, as XML
// parsers normalise them; a CR written as "&#13;" stays.
void AppendXMLText(WideString& out, std::string_view raw);
WideString DecodeXMLText(std::string_view raw);

// Decimal integer, optional sign, surrounding blanks allowed; false when the
// text is not one (or does not fit 32 bits).
bool TryXMLInt(std::string_view s, int32_t& v);
// 0 when the text is not an integer.
int32_t XMLInt(std::string_view s);
// A position in a table (a shared-string index): decimal digits only, with
// XML white space (space, tab, CR, LF) around them allowed. No sign, no
// fraction, no exponent; false also past 4,294,967,295.
bool TryXMLPositionSpaced(std::string_view s, uint32_t& v);
inline bool TryXMLPosition(std::string_view s, uint32_t& v) {
  // Nearly every position is up to nine plain digits.
  if (s.empty() || s.size() > 9) return TryXMLPositionSpaced(s, v);
  uint32_t n = 0;
  for (char ch : s) {
    const unsigned d = static_cast<unsigned>(ch) - '0';
    if (d > 9) return TryXMLPositionSpaced(s, v);
    n = n * 10 + d;
  }
  v = n;
  return true;
}
// Decimal floating-point number with "." and an optional exponent, whatever
// the locale; 0 when the text is not a finite number.
double XMLFloat(std::string_view s);
// True exactly for "1".
inline bool XMLBool(std::string_view s) { return s == "1"; }

// One cell reference ("C7" is column 2, row 6, both 0-based). Letters before
// the row digits are read as a bijective base-26 number; a row part that is
// not a decimal number raises "'%s' is not a valid integer value". The
// results are not compared with any limit (a too long column saturates).
void ParseCellRef(std::string_view s, int32_t& col, int32_t& row);
// An area "A1:C10", or one cell for both corners.
void ParseAreaRef(std::string_view s, int32_t& col1, int32_t& row1, int32_t& col2, int32_t& row2);

// Error value of a cell's text; errError for any other text.
TCellError XMLErrorValue(std::string_view s);
