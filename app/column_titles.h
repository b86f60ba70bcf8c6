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
  // The row taken as the title row (FindTitleRow): the data start after it.
  // -1 when row 0 names no field and holds a record: it is a data row too.
  int32_t TitleRow = 0;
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

// Title rows looked for: rows 0 to kTitleSearchRows - 1 (a banner or a
// heading of the list may stand above the titles).
inline constexpr int32_t kTitleSearchRows = 5;

// Finds the title row of a sheet whose row 0 is meant to be one: the first
// of its first rows that names a field (ColumnsFromTitles), and the columns
// it names. When none names a field, row 0 stays the title row with the
// configured columns, unless it holds a record (an ID-shaped value in the
// configured ID column or an 11-digit number in the mobile column): then it
// is examined as a data row (TitleRow -1) and Text says so. cell(col, row,
// out) puts the text of a cell into out (cleared before each call); rows:
// how many rows the sheet has (at most kTitleSearchRows are looked at).
TTitleColumns FindTitleRow(const TCheckColumns& configured,
                           const std::function<void(int32_t col, int32_t row, WideString& out)>& cell,
                           int64_t columns = kTitleColumns, int64_t rows = kTitleSearchRows);

// The column's letters as a sheet shows them (0: A, 26: AA).
WideString ColumnLetters(int32_t col);
