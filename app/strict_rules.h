// The stricter checks a clerk may switch on (StrictCheck=1, check --strict).
// They add to the record rules and never take anything from them: a value
// is tested here only after it passed its rule, and a failure here is listed
// like any other, with its reason.
//
// Their facts: the birth date at positions 7 to 14 of an ID (GB 11643-1999,
// dates as GB/T 7408 writes them, not before 1880, the standard's own
// example); the first two digits a province-level code of mainland China,
// Taiwan, Hong Kong or Macao, or a first digit 9 (permanent residence cards
// of foreigners since December 2023, with the same check character); the
// second digit of a mainland mobile number 3 to 9 (no mobile number starts
// 10, 11 or 12), and its segment one the dated table of mobile_segments.h
// holds.
#pragma once

#include <cstdint>
#include <string_view>

#include "workbook/types.h"

// Today as yyyymmdd, from the system's local date.
int32_t TodayYmd();

// The reason a value that passed its rule fails the stricter check, or empty
// when it passes that too. today: yyyymmdd. The ID as listed (trimmed,
// upper-cased), the mobile number trimmed, the name as read.
WideString StrictIdCardReason(std::u16string_view id, int32_t today);
WideString StrictMobileReason(std::u16string_view mobile);
WideString StrictNameReason(std::u16string_view name);

// The key under which two IDs or mobile numbers count as the same person's
// for the stricter duplicate test: letters upper-cased, full-width forms
// folded, spaces, dashes and invisible characters removed.
// A mobile number's leading +86, 0086 or 86 is dropped too.
WideString StrictDuplicateKey(std::u16string_view value, bool mobile);
