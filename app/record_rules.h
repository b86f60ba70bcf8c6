// The three record rules of a personnel row and the text normalisation the
// verification run applies before them.
#pragma once

#include <string_view>

#include "workbook/types.h"

// Removes leading and trailing characters whose code is 32 or below. The
// text is trimmed in place (pass an rvalue to avoid a copy).
WideString TrimText(WideString s);
void TrimInPlace(WideString& s);
// The trimmed part of a text, without copying it.
std::u16string_view TrimmedView(std::u16string_view s);
// Upper-cases 'a'..'z' only.
WideString UpperAscii(WideString s);
void UpperAsciiInPlace(WideString& s);
// A key under which two texts that differ only in letter case are equal.
WideString FoldCase(WideString s);
void FoldCaseInPlace(char16_t* text, size_t length);

// A name passes when its trimmed text has at least two characters.
bool IsNameValid(std::u16string_view s);
// An 18-character resident ID (already trimmed and upper-cased): 17 digits
// and the GB 11643 check character of their weighted sum. Any other text fails.
bool IsIdCardValid(std::u16string_view s);
// The GB 11643 check character of 17 digits, or 0 when one of them is no
// digit (or there are fewer than 17).
char16_t IdCheckChar(std::u16string_view first17);
// An 11-digit mobile number starting with 1, not with 110, 111 or 112; an
// empty text passes (the number is optional).
bool IsMobileValid(std::u16string_view s);
