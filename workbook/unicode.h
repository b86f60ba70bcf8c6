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
