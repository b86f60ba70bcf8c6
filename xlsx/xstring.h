// The escapes of SpreadsheetML string values: a character that XML cannot
// carry (a CR, most of all) is written as "_x" + four hexadecimal digits +
// "_", and "_x005F_" stands for a literal underscore.
#pragma once

#include <cstddef>

#include "workbook/types.h"

// Replaces the escapes in s from position `from` on, left to right without
// overlap: "_x005F_x000D_" gives "_x000D_". Digits in either case.
void DecodeXStringEscapes(WideString& s, size_t from = 0);
