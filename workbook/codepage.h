// Windows code pages: decoding 8-bit text of old workbooks and encoding the
// submission files, through iconv.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "workbook/types.h"

// The process-wide ANSI code page stands in for the Windows system code page.
// It is 936 (GBK) unless the application sets another.
int GetAnsiCodePage();
void SetAnsiCodePage(int codepage);

// Decodes 8-bit text written in the given Windows code page. Code page 1200
// (UTF-16, as BIFF8 CODEPAGE records say) and code pages iconv does not know
// turn each byte into the character of the same code. Invalid sequences
// become U+FFFD.
WideString DecodeCodePage(std::span<const uint8_t> bytes, int codepage);
WideString DecodeCodePage(std::string_view bytes, int codepage);

// Encodes text in the given code page; characters it lacks become "?".
// Code pages iconv does not know keep characters up to U+00FF as one byte.
std::string EncodeCodePage(std::u16string_view text, int codepage);

// The index of the first character (a UTF-16 unit; a surrogate pair counts
// as one character at its first unit) that the code page cannot encode, or
// nothing when all of the text can be encoded.
std::optional<size_t> FindUnencodable(std::u16string_view text, int codepage);

// The same with the process-wide ANSI code page.
inline WideString DecodeAnsi(std::string_view bytes) { return DecodeCodePage(bytes, GetAnsiCodePage()); }
inline std::string EncodeAnsi(std::u16string_view text) { return EncodeCodePage(text, GetAnsiCodePage()); }

// The iconv name of a Windows code page, or empty when there is none.
std::string CodePageIconvName(int codepage);
