// A row's fields told from its cells alone, without making their texts: the
// examiner's shortcut for the plain rows that nearly every sheet is made of.
#pragma once

#include <cstdint>

class TSheet;
struct TCheckColumns;
struct TPlainRow;

// True when row `row` of the sheet is plain (TPlainRow) as the examiner
// would find it from the cells' texts, with the row's codes in out; false
// when it is not, or when its texts must be read to tell (a cell this
// shortcut does not know). Reads as TSheet::AppendAsStringShared does, and
// is safe wherever that is.
bool ReadPlainRow(const TSheet& sheet, const TCheckColumns& columns, int32_t row, TPlainRow& out);
