// Worksheet cells of the usual shapes read straight from a part's bytes,
// without the element tree:
//
//   <c ATTRS/>   <c ATTRS></c>   <c ATTRS><v>TEXT</v></c>
//   <c ATTRS><is><t>TEXT</t></is></c>   (also <t xml:space="preserve">)
//
// where ATTRS are r="…", s="…" and t="…", each at most once, and blanks may
// stand between the elements. These are what spreadsheet writers put in a
// worksheet a million times over. Anything else (formulas, rich inline
// text, other attributes, prefixes, comments, references or quotes written
// differently) is left to the tree, which gives the same cell for the
// shapes above.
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

// Reads the cell element starting at p ("<c"); the bytes end at e. Returns
// the end of the element, or nullptr when the bytes are not one of these
// shapes lying whole before e.
const char* ScanRawCell(const char* p, const char* e, TRawCell& cell);
