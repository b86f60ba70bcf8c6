// The three record rules of a personnel row and the text normalisation the
// verification run applies before them.
#pragma once

#include "workbook/types.h"

// Removes leading and trailing characters whose code is 32 or below.
WideString TrimText(const WideString& s);
// Upper-cases 'a'..'z' only.
WideString UpperAscii(const WideString& s);
// A key under which two texts that differ only in letter case are equal.
WideString FoldCase(const WideString& s);

// A name passes when its trimmed text has at least two characters.
bool IsNameValid(const WideString& s);
// An 18-character resident ID (already trimmed and upper-cased): 17 digits
// and the GB 11643 check character of their weighted sum. Any other text fails.
bool IsIdCardValid(const WideString& s);
// An 11-digit mobile number starting with 1, not with 110, 111 or 112; an
// empty text passes (the number is optional).
bool IsMobileValid(const WideString& s);
