// A row's fields told from its cells alone, without making their texts: the
// examiner's shortcut for the plain rows that nearly every sheet is made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class TSheet;
struct TCheckColumns;
struct TPlainRow;

// True when row `row` of the sheet is plain (TPlainRow) as the examiner
// would find it from the cells' texts, with the row's codes in out; false
// when it is not, or when its texts must be read to tell (a cell this
// shortcut does not know). Reads as TSheet::AppendAsStringShared does, and
// is safe wherever that is.
bool ReadPlainRow(const TSheet& sheet, const TCheckColumns& columns, int32_t row, TPlainRow& out);

// Longest string whose text ReadCellText takes from the cell: no valid ID or
// mobile number is this long, and a name this long is rare.
inline constexpr size_t kCellTextUnits = 64;

// The text of a cell holding a string of up to kCellTextUnits characters, a
// whole number from 0 to 10^15 - 1 (whose general form is its digits), or
// nothing, as TSheet::AppendAsStringShared appends it, its characters in
// buf; false for any other cell, whose text must be read.
bool ReadCellText(const TSheet& sheet, int32_t col, int32_t row, char16_t (&buf)[kCellTextUnits],
                  std::u16string_view& text);
