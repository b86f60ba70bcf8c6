// Why a listed cell failed, in the clerks' language: the explanation shown
// beside the result list and written into exports. The record rules decide;
// these texts only explain a decision already made, so every text here names
// the first thing the rule trips over.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/verification_run.h"
#include "workbook/types.h"

// The rule's reason for the text, or empty when the rule passes it. The ID is
// taken as listed (trimmed, upper-cased), the name as read.
WideString NameFailureReason(std::u16string_view name);
WideString IdCardFailureReason(std::u16string_view id);
WideString MobileFailureReason(std::u16string_view mobile);

// Everything wrong with one listed cell: the rule's reason and, when the value
// repeats an earlier row (firstRow: that row's 1-based number, 0 when none),
// the duplicate. text is the listed text, duplicate suffix included.
// strictToday: the date (yyyymmdd) of a run with the stricter checks, whose
// reasons are given for a value that passes its rule; 0 for a run without.
// elsewhere: for a value that an earlier file of the run holds, that file and
// row as the reason names them ("“乙.xls”第5行"); empty otherwise.
WideString CellFailureReason(int column, std::u16string_view text, int32_t firstRow, int32_t strictToday = 0,
                             std::u16string_view elsewhere = {});

// The reasons of a listed row's failing cells, each named by its field.
struct TReasonRow {
  WideString Texts[rcCount];     // as listed
  bool Failed[rcCount] = {};
  int32_t FirstRow[rcCount] = {};  // 1-based row of the first occurrence of a duplicate
  int32_t StrictToday = 0;         // as CellFailureReason takes it
  WideString Elsewhere[rcCount];   // as CellFailureReason takes it
};

// How a reason names a place in another file: "“乙.xls”第5行".
WideString ElsewhereText(const WideString& fileName, int32_t row);
WideString RowFailureReason(const TReasonRow& row);
