// The columns of a file found from its title row: offices lay their lists out
// in many ways (序号 first, 性别 between), and a list read by the configured
// columns would fail on every row. The titles of row 0 are matched against a
// table of the titles offices use for the three fields; full-width letters,
// digits and signs count as their half-width forms, and spaces are ignored.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "app/result_columns.h"
#include "app/row_examiner.h"
#include "workbook/types.h"

// Title cells looked at: columns 0 to kTitleColumns - 1 of row 0.
inline constexpr int32_t kTitleColumns = 256;

enum TTitleVerdict : int {
  tvNoTitles,    // no title of the table: the configured columns stand
  tvFound,       // all three fields named once each: their columns are used
  tvConsistent,  // some fields named, each in its configured column: configured columns stand
  tvConflict,    // a field named in another column than configured, or named twice
};

struct TTitleColumns {
  TTitleVerdict Verdict = tvNoTitles;
  TCheckColumns Columns;  // the columns to use (tvFound: the titles'; otherwise the configured ones)
  // For tvFound with columns other than configured: the note for the file's
  // group heading. For tvConflict: the message naming the titles found.
  WideString Text;
};

// The field a title names: rcName, rcIdCard, rcMobile, or -1 for none.
int TitleField(std::u16string_view title);

// Decides the columns of a file from its title row. title(col, out) puts the
// text of cell (col, 0) into out (cleared before each call); columns: how
// many columns from A may hold a title (the sheet's last column + 1; at most
// kTitleColumns are looked at).
TTitleColumns ColumnsFromTitles(const TCheckColumns& configured,
                                const std::function<void(int32_t col, WideString& out)>& title,
                                int64_t columns = kTitleColumns);

// The column's letters as a sheet shows them (0: A, 26: AA).
WideString ColumnLetters(int32_t col);
