// Case-insensitive comparison of model text (sheet names, font names), with
// Unicode case mapping whatever the process locale is.
#pragma once

#include "workbook/types.h"

char16_t UpperChar(char16_t c);
WideString UpperText(std::u16string_view s);
bool SameTextIgnoreCase(std::u16string_view a, std::u16string_view b);
