// Pieces of the texts the tool shows a clerk: whole numbers and quoted values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "workbook/types.h"

// A whole number in decimal digits.
inline WideString DecimalText(int64_t v) {
  const std::string s = std::to_string(v);
  return WideString(s.begin(), s.end());
}

// A value between Chinese quotation marks: “…”.
inline WideString Quoted(std::u16string_view s) { return u"“" + WideString(s) + u"”"; }
