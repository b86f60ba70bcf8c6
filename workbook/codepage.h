// Windows code pages: decoding 8-bit text of old workbooks and encoding the
// submission files, through the system's converter (platform/).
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
// (UTF-16, as BIFF8 CODEPAGE records say) and code pages without a converter
// turn each byte into the character of the same code. Invalid sequences
// become U+FFFD.
WideString DecodeCodePage(std::span<const uint8_t> bytes, int codepage);
WideString DecodeCodePage(std::string_view bytes, int codepage);

// Decodes text of the given code page strictly: true when every byte
// belongs to a valid character; otherwise false, out holding the text
// before the first invalid (or incomplete) sequence and bad its offset.
// Also false, with bad SIZE_MAX, when the system has no converter for it.
bool DecodeCodePageStrict(std::span<const uint8_t> bytes, int codepage, WideString& out, size_t& bad);

// For text given in pieces: how many of the bytes form whole characters of
// the code page (the rest begins a character that the next piece ends).
size_t CodePageWholeLength(std::span<const uint8_t> bytes, int codepage);

// Encodes text in the given code page; characters it lacks become "?".
// Code pages without a converter keep characters up to U+00FF as one byte.
std::string EncodeCodePage(std::u16string_view text, int codepage);

// The index of the first character (a UTF-16 unit; a surrogate pair counts
// as one character at its first unit) that the code page cannot encode, or
// nothing when all of the text can be encoded.
std::optional<size_t> FindUnencodable(std::u16string_view text, int codepage);

// The same with the process-wide ANSI code page.
inline WideString DecodeAnsi(std::string_view bytes) { return DecodeCodePage(bytes, GetAnsiCodePage()); }
inline std::string EncodeAnsi(std::u16string_view text) { return EncodeCodePage(text, GetAnsiCodePage()); }

// The iconv name of a Windows code page, or empty when there is none; the
// code pages named here are the ones converted on every system.
std::string CodePageIconvName(int codepage);
