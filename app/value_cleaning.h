// The dirt that pasted values carry: characters a clerk cannot see on the
// screen (no-break and ideographic spaces, zero-width characters, direction
// marks, byte-order marks, variation selectors) and look-alikes of the
// characters an ID or a mobile number is made of (full-width digits and
// letters, the multiplication sign and the Roman numeral ten for X). These
// helpers name such characters for a failure reason and tell what the value
// would be with the dirt removed.
#pragma once

#include <string_view>

#include "workbook/types.h"

// What kind of character c is, or nullptr for an ordinary one:
// "不可见的空格", "全角空格", "不可见的零宽字符", "不可见的方向控制符",
// "不可见的字节顺序标记", "不可见的变体选择符".
const char16_t* InvisibleKind(char16_t c);

// The plain character a look-alike stands for ('３' -> '3', 'Ｘ' -> 'X',
// '×' and 'Ⅹ' -> 'X'), or 0 when c is none.
char16_t LookAlikeOf(char16_t c);

// Where the invisible and look-alike characters of text are, in the clerk's
// words: "第19位是不可见的空格（U+00A0）", "第18位是全角“Ｘ”，应为半角“X”",
// "开头和结尾有不可见的方向控制符". Positions count characters from 1.
// Empty when the text holds none.
WideString DescribeDirt(std::u16string_view text);

// The value with spaces (ASCII and the invisible ones), dashes and invisible
// characters removed and look-alikes folded to their plain characters,
// letters upper-cased. For a mobile number a leading +86, 0086 or 86 before
// eleven digits is dropped too.
WideString CleanIdCard(std::u16string_view text);
WideString CleanMobile(std::u16string_view text);

// The 18-character number of a 15-digit first-generation ID whose six-digit
// birth date (19yymmdd) is a real date: "19" inserted after the area code,
// the check character computed. Empty for anything else.
WideString UpgradeOldIdCard(std::u16string_view text);

// Whether year-month-day is a real calendar date.
bool IsCalendarDate(int year, int month, int day);
