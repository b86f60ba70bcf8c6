// Numbers as cell text: the general form with at most 15 significant digits.
#pragma once

#include "workbook/types.h"

// The decimal separator of cell text. There is no Windows locale here: ".".
constexpr char16_t kDecimalSeparator = u'.';

// "INF"/"-INF"/"NAN" for the non-finite values; fixed notation for decimal
// exponents -3..15 (value = 0.D x 10^E), else "dE[-]x" (1E15, 1.5E-5).
WideString FloatToGeneralText(double value);
void AppendGeneralText(double value, WideString& out);
