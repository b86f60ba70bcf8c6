// Conversions between the model's UTF-16 text and UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "workbook/types.h"

// Invalid sequences become U+FFFD; nothing is dropped silently.
WideString Utf8ToWide(std::string_view s);
// The same into a caller's buffer (replaced, its capacity reused).
void Utf8ToWideInto(std::string_view s, WideString& out);
std::string WideToUtf8(std::u16string_view s);
// Appends s in UTF-8 to out; with escape, backslash, TAB, LF and CR go as
// \\, \t, \n and \r (the field escaping of the command-line listings).
void AppendUtf8(std::u16string_view s, std::string& out, bool escape = false);
