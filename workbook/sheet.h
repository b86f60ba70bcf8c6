// Sheets of a workbook and their cells.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "workbook/cell_store.h"
#include "workbook/record_storage.h"
#include "workbook/sheet_objects.h"
#include "workbook/sst.h"
#include "workbook/types.h"

class RAZEDuveVavedAR4;
class TCellFormats;
class TSheets;

enum TWorksheetType : uint8_t { wtSheet, wtVBModule, wtExcel4Macro };

class TSheet {
 public:
  TSheet(RAZEDuveVavedAR4* owner, TSheets* sheets, TWorksheetType type);
  ~TSheet();
  TSheet(const TSheet&) = delete;
  TSheet& operator=(const TSheet&) = delete;

  // --- Identity. ---
  const WideString& Name() const { return FName; }
  // Renames; a change of letter case only is ignored; raises
  // "Sheet name "<name>" allready exists" when another sheet has the name (ignoring case).
  void SetName(const WideString& value);
  int Index() const;
  // Position in the file's list of sheet entries (set by the reader before naming).
  int FSheetIndex = 0;
  TWorksheetType FWorksheetType;
  bool FHidden = false;  // visibility from the sheet entry
  uint8_t FVisibility = 0;  // 0 visible, 1 hidden, 2 very hidden
  // Position among the workbook's tabs, chart and dialog sheets included.
  int FTabIndex = 0;
  // A dialog sheet: a worksheet substream that holds a dialog box, not data.
  bool FDialog = false;
  // A sheet of data that a user sees: a worksheet, neither hidden nor a
  // dialog sheet.
  bool IsVisibleWorksheet() const { return FWorksheetType == wtSheet && !FDialog && FVisibility == 0; }

  // --- Cell inserts (readers). Positions outside rows 0..1,048,575 and
  // columns 0..16,383 are not stored; the insert returns false. A cell
  // written where one exists replaces it and keeps the old cell's format. ---
  bool IntWriteBlank(int64_t col, int64_t row, uint32_t format_index);
  bool IntWriteBoolean(int64_t col, int64_t row, uint32_t format_index, bool value);
  bool IntWriteError(int64_t col, int64_t row, uint32_t format_index, TCellError value);
  bool IntWriteNumber(int64_t col, int64_t row, uint32_t format_index, double value);
  bool IntWriteInteger(int64_t col, int64_t row, uint32_t format_index, int32_t value);
  // A cell of the shared string at a table position (list index error outside the table).
  bool IntWriteSSTStringIndex(int64_t col, int64_t row, uint32_t format_index, int64_t position);
  // The same for a position the shared string table does not hold yet: the
  // cell keeps the position until ResolveSSTPositions (which must come
  // before anything else looks at the cell's text).
  bool IntWriteSSTPosition(int64_t col, int64_t row, uint32_t format_index, uint32_t position);
  // Turns the positions kept by IntWriteSSTPosition into the strings.
  void ResolveSSTPositions();
  bool IntWriteSSTString(int64_t col, int64_t row, uint32_t format_index, std::u16string_view value);
  // A cell of an entry already counted for it (TSST2::AddDeferred).
  bool IntWriteSSTEntry(int64_t col, int64_t row, uint32_t format_index, PXLSString s);
  // Text cells holding a string TSST2::ResolveDeferred forwarded take the
  // string it was forwarded to.
  void ForwardSSTEntries();
  bool IntWriteSSTRichString(int64_t col, int64_t row, uint32_t format_index, std::u16string_view value,
                             std::span<const TFormatRun> runs);
  // BIFF formula cells: token bytes and the cached result.
  bool WriteRawNumFormula(int64_t col, int64_t row, uint32_t format_index, std::span<const uint8_t> data,
                          uint32_t fmla_size, double value);
  bool WriteRawStrFormula(int64_t col, int64_t row, uint32_t format_index, std::span<const uint8_t> data,
                          uint32_t fmla_size, std::u16string_view value);
  bool WriteRawBoolFormula(int64_t col, int64_t row, uint32_t format_index, std::span<const uint8_t> data,
                           uint32_t fmla_size, bool value);
  // error_code is the BIFF error byte (00h #NULL! ... 2Ah #N/A).
  bool WriteRawErrFormula(int64_t col, int64_t row, uint32_t format_index, std::span<const uint8_t> data,
                          uint32_t fmla_size, uint8_t error_code);
  bool WriteRawNumArrayFormula(int64_t col, int64_t row, uint32_t format_index, std::span<const uint8_t> data,
                               uint32_t fmla_size, double value, std::span<const uint8_t> arr, bool is_child);
  bool WriteRawStrArrayFormula(int64_t col, int64_t row, uint32_t format_index, std::span<const uint8_t> data,
                               uint32_t fmla_size, std::u16string_view value, std::span<const uint8_t> arr,
                               bool is_child);
  // Excel 2007 formula cells: formula text and the cached result.
  bool WriteRawEx7NumFormula(int64_t col, int64_t row, uint32_t format_index, std::u16string_view fmla, double value,
                             uint8_t fmla_opts = foCA, uint16_t shared_index = 0xFFFF);
  bool WriteRawEx7StrFormula(int64_t col, int64_t row, uint32_t format_index, std::u16string_view fmla,
                             std::u16string_view value, uint8_t fmla_opts = foCA, uint16_t shared_index = 0xFFFF);
  bool WriteRawEx7BoolFormula(int64_t col, int64_t row, uint32_t format_index, std::u16string_view fmla, bool value,
                              uint8_t fmla_opts = foCA, uint16_t shared_index = 0xFFFF);
  bool WriteRawEx7ErrFormula(int64_t col, int64_t row, uint32_t format_index, std::u16string_view fmla,
                             TCellError value, uint8_t fmla_opts = foCA, uint16_t shared_index = 0xFFFF);

  // --- Cell reads. ---
  const TCellRec* GetCell(int64_t col, int64_t row) const { return FCells.Find(col, row); }
  // The string table the sheet's string cells refer to.
  const TSST2& SST() const { return *FSST; }
  TCellType GetCellType(int64_t col, int64_t row) const;
  // The cell's text: strings, numbers in the general form, TRUE/FALSE, error texts.
  WideString GetAsString(int64_t col, int64_t row) const;
  void AppendAsString(int64_t col, int64_t row, WideString& out) const;
  // The same for a cell found with GetCell (null: no text). A loop over many
  // cells finds a batch first and calls PrefetchCellText for each with step
  // 0 (the string's entry), then step 1 (its characters), then appends:
  // the strings' memory is then fetched for the whole batch at once.
  void AppendCellText(const TCellRec* c, WideString& out) const { AppendCellText(c, false, out); }
  void PrefetchCellText(const TCellRec* c, int step) const;
  // The same text for another thread, read from rows the filling thread has
  // finished (TRowFeed); touches nothing the filling thread changes.
  void AppendAsStringShared(int64_t col, int64_t row, WideString& out) const;
  // PrefetchCellText for such a reader, by position.
  void PrefetchCellShared(int64_t col, int64_t row, int step) const;
  double GetAsFloat(int64_t col, int64_t row) const;
  int64_t GetAsInteger(int64_t col, int64_t row) const;
  bool GetAsBoolean(int64_t col, int64_t row) const;
  TCellError GetAsError(int64_t col, int64_t row) const;
  WideString GetAsWideString(int64_t col, int64_t row) const;
  bool GetAsBlank(int64_t col, int64_t row) const { return GetCell(col, row) != nullptr; }
  bool IsEmpty() const { return FCells.IsEmpty(); }
  // Whether a cell holds a value (blank cells, which only carry a format, do not).
  bool HoldsValues() const;
  const TFormulaData* GetFormula(int64_t col, int64_t row) const;
  // Marks the formula cell at a position as holding no result of its
  // formula (TFormulaData::NoResult) and keeps the position; false when the
  // cell is no formula.
  bool MarkNoResult(int64_t col, int64_t row);
  // The positions marked, in the order marked (row << 32 | column); a cell
  // written again since may no longer be such a formula (see GetFormula).
  const std::vector<uint64_t>& FormulasWithoutResult() const { return FNoResultCells; }

  // --- Maintenance. ---
  // Removes a cell, releasing its shared string; failures become "Error on deleting cell %d:%d".
  void DeleteCell(int64_t col, int64_t row);
  void ClearCells();
  void ClearData();

  // --- Extent. ---
  uint32_t FirstRow() const { return FDimension.Row1; }
  uint32_t LastRow() const { return FDimension.Row2; }
  uint32_t FirstCol() const { return FDimension.Col1; }
  uint32_t LastCol() const { return FDimension.Col2; }
  // Each setter mirrors the value into the stored DIMENSIONS record.
  void SetFirstRow(uint32_t v);
  void SetLastRow(uint32_t v);
  void SetFirstCol(uint32_t v);
  void SetLastCol(uint32_t v);
  void CalcDimensions();
  // As CalcDimensions but skipping blank cells; results are returned, not stored.
  TRec32CellArea CalcDimensionsEx() const;
  // After a read: takes the extent from the stored DIMENSIONS record and
  // widens it to cover every stored cell.
  void AfterFileRead();

  // Shared formulas of an Excel 2007 sheet by their "si" index (the "ref" texts).
  std::vector<WideString> FSharedFormulas;
  std::vector<uint64_t> FNoResultCells;
  // Called when a cell of a shared formula leaves the store.
  std::function<void(uint32_t col, uint32_t row, uint16_t shared_index)> OnDeleteSharedFormula;

  WideString FName;
  TRecordStorageSheet FRecords;
  TRec32CellArea FDimension;
  TCellStorage FCells;
  bool FRecalcFormulas = true;
  bool FHasDefaultRecords = false;
  uint8_t FTabColor = 64;
  uint16_t FSheetProtections = 0x7FFF;
  // Selection, panes, columns, print settings and merged cells.
  TSheetObjects FObjects;

 private:
  friend class TSheets;
  void AppendCellText(const TCellRec* c, bool shared, WideString& out) const;
  // Stores a cell of the given kind; nullptr outside the range.
  TCellRec* Put(int64_t col, int64_t row, uint32_t format_index, TCellType kind);
  void ReleaseValue(const TCellRec& c, uint32_t row);
  bool PutFormula(int64_t col, int64_t row, uint32_t format_index, TCellType kind, TFormulaData data);
  uint32_t MapFormat(uint32_t format_index) const;
  void CalcRaw(bool skip_blank, TRec32CellArea& out, bool& any) const;

  RAZEDuveVavedAR4* FOwner;
  TSheets* FSheets;
  TCellFormats* FFormats;
  TSST2* FSST;
};

class TSheets {
 public:
  explicit TSheets(RAZEDuveVavedAR4* owner) : FOwner(owner) {}
  int Count() const { return static_cast<int>(items_.size()); }
  // Raises the list's index error outside 0..Count-1.
  TSheet* GetSheet(int index) const;
  TSheet* operator[](int index) const { return GetSheet(index); }
  TSheet* Add(TWorksheetType type = wtSheet);
  TSheet* Insert(int index, TWorksheetType type = wtSheet);
  // Removes a sheet; the collection is never left empty.
  void Delete(int index);
  // ClearAll, then one empty sheet.
  void Clear();
  // No sheet at all; the shared strings are cleared too.
  void ClearAll();
  TSheet* SheetByName(const WideString& name) const;
  int IndexOf(const TSheet* s) const;
  std::vector<WideString> FSheetNames;

 private:
  friend class TSheet;
  RAZEDuveVavedAR4* FOwner;
  std::vector<std::unique_ptr<TSheet>> items_;
  int created_ = 0;
};

// BIFF error byte -> TCellError (any unknown code gives errError).
TCellError ErrorFromBiffCode(uint8_t code);
// The text of an error value ("#N/A" ...).
const char16_t* ErrorText(TCellError e);
