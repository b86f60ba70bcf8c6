// Worksheet cells and shared strings of the usual shapes read straight from
// a part's bytes, without the element tree:
//
//   <c ATTRS/>   <c ATTRS></c>   <c ATTRS><v>TEXT</v></c>
//   <c ATTRS><is><t>TEXT</t></is></c>
//   <si><t>TEXT</t></si>
//
// where ATTRS are r="…", s="…" and t="…", each at most once, a "t" may also
// be written <t xml:space="preserve">, and blanks may stand between the
// elements. These are what spreadsheet writers put in a part a million
// times over. Anything else (formulas, rich or phonetic text, other
// attributes, prefixes, comments, references or quotes written differently)
// is left to the tree, which gives the same result for the shapes above.
#pragma once

#include <string_view>

struct TRawCell {
  bool has_r = false, has_s = false, has_t = false;
  std::string_view r, s, t;  // raw attribute values
  bool has_v = false;
  std::string_view v;  // text of "v", blanks around it trimmed
  bool has_is = false;
  std::string_view is_text;  // text of the "t" in "is", as the tree gives it
  int levels = 1;            // nesting levels the element spans
};

// Read the element starting at p ("<c", "<si"); the bytes end at e. They
// return the end of the element, or nullptr when the bytes are not one of
// these shapes lying whole before e. The text of a shared string is given as
// the tree gives the text of its "t".
const char* ScanRawCell(const char* p, const char* e, TRawCell& cell);
const char* ScanRawSharedString(const char* p, const char* e, std::string_view& text);
