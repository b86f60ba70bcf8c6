// The workbook component: one object per workbook file. It owns the sheets,
// the shared string table, the format and font tables and the stored
// workbook-globals records, and reads a file with the reader its first
// bytes call for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "workbook/cell_formats.h"
#include "workbook/ex12_kept.h"
#include "workbook/fonts.h"
#include "workbook/formula_names.h"
#include "workbook/record_storage.h"
#include "workbook/row_feed.h"
#include "workbook/scratch_file.h"
#include "workbook/sheet.h"
#include "workbook/sst.h"
#include "workbook/types.h"

enum TCalcMode : int8_t { cmManual, cmAutomatic, cmAutoExTables };

// Calculation options of the workbook.
struct TOptionsDialog {
  TCalcMode FCalcMode = cmAutomatic;
  int FCalcCount = 100;
  double FDelta = 0.001;
  bool FIteration = false;
  bool FR1C1Mode = false;
  bool FSaveRecalc = true;
  bool FRecalcBeforeSave = false;
  bool FUncalced = false;
  bool FRightToLeft = false;
};

// Which reader a file goes to: by its first bytes (compound file, ZIP
// archive), else by the lower-cased extension of its name.
enum TWorkbookReaderKind : uint8_t { wrkNone, wrkExcel97, wrkExcel2007 };
TWorkbookReaderKind ChooseReader(std::span<const uint8_t> first_bytes);

class RAZEDuveVavedAR4 {
 public:
  RAZEDuveVavedAR4();
  ~RAZEDuveVavedAR4();
  RAZEDuveVavedAR4(const RAZEDuveVavedAR4&) = delete;
  RAZEDuveVavedAR4& operator=(const RAZEDuveVavedAR4&) = delete;

  const WideString& Filename() const { return FFilename; }
  void SetFilename(const WideString& name);
  // The path as the system takes it: on Linux any bytes (a name need not be
  // UTF-8); Filename shows its invalid bytes as U+FFFD.
  void SetFilename(const std::string& utf8_name);

  // Reads Filename. A compound file goes to the Excel 97-2003 reader and a
  // ZIP archive to the Excel 2007 reader whatever the name says; other bytes
  // go by extension (.xlsx, .xlsm, .zip: Excel 2007; anything else: Excel
  // 97-2003, whose reader refuses what is no BIFF file). Raises EXLSError.
  void Read();
  // Excel 97-2003 load from the file's bytes.
  void LoadFromStream(std::span<const uint8_t> data);
  // Excel 2007 load from the package's bytes.
  void LoadFromStreamXML(std::span<const uint8_t> data);
  // Back to one empty sheet and default tables; Version stays.
  void Clear();

  TExcelVersion Version() const { return FVersion; }
  void SetVersion(TExcelVersion v);
  TExcelVersion OrigVersion() const { return FOrigVersion; }
  int MaxBuffsize() const { return FMaxBuffsize; }
  uint32_t MaxRowCount() const;

  TSheets& Sheets() { return FSheets; }
  const TSheets& Sheets() const { return FSheets; }
  // Raises the list's index error outside 0..count-1.
  TSheet* GetSheet(int index) const { return FSheets.GetSheet(index); }
  TSheet* Sheet(int index) const { return FSheets.GetSheet(index); }
  // The sheet a check reads: the first visible worksheet in tab order
  // (hidden and very hidden sheets, dialog sheets, Excel 4 macro sheets and
  // VB modules are passed over); -1 when there is none.
  int FirstVisibleWorksheet() const;
  // Set by a load that found no sheet at all in the file: sheet 0 is then
  // only the empty sheet every workbook keeps, and no worksheet.
  bool FNoSheetInFile = false;

  TSST2& SST() { return FSST; }
  TXFonts& Fonts() { return FFonts; }
  TCellFormats& Formats() { return FFormats; }
  TCellFormats& StyleFormats() { return FStyleFormats; }
  TStyles& Styles() { return FStylesList; }
  TEx12CellStyles& CellStyles() { return FCellStyles; }
  TCellFormat* DefaultFormat() const { return FDefaultFormat; }
  TRecordStorageGlobals& Records() { return FRecords; }
  TRecordStorageEx2007Unknown& RecordsEx2007() { return FRecordsEx2007; }
  TOptionsDialog& OptionsDialog() { return FOptionsDialog; }
  // Defined names and external references.
  TFormulaHandler& FormulaHandler() { return FFormulaHandler; }
  // Number formats of an Excel 2007 styles part.
  void AddNumberFormatEx12(const WideString& text, int id) { FFormats.FNumberFormats.AddSortedEx12(text, id); }

  // Process-wide texts of boolean cells.
  static const WideString& StrTRUE();
  static const WideString& StrFALSE();
  static void SetStrTRUE(const WideString& s);
  static void SetStrFALSE(const WideString& s);

  // The password tried on encrypted files after the default password.
  WideString Password;
  // Asked for a password when an encrypted file opens neither with the
  // default password nor with Password; told the file name and whether its
  // previous answer was wrong. No answer gives up on the file.
  std::function<std::optional<WideString>(const WideString& filename, bool wrong)> OnPassword;
  bool ShowFormulas = false;
  TTempFileMode TempFileMode = tfmOnDisk;
  // Set by a workbook writer that needs a copy of the Excel 2007 package it
  // rewrites. Off, a read leaves no copy of the file's (personal) data in
  // the temporary folder.
  bool KeepPackageCopy = false;
  // Scratch storage of the current Excel 2007 load (the copy of the package
  // when KeepPackageCopy is set); null otherwise.
  TTempStream* TempStream() { return FTempStream.get(); }
  std::function<void()> OnAfterLoad;
  // Receives the rows of the sheet a check reads (FirstVisibleWorksheet)
  // while an Excel 2007 reader fills it; may be null.
  TRowFeed* RowFeed = nullptr;
  // Excel 2007 style texts kept for a writer (XML, UTF-8).
  std::string FEx12Colors, FEx12StyleDXF, FEx12TableStyles;
  // Relationships, kept XML, defined names, rows and columns of an Excel 2007 load.
  TEx12Kept FEx12Kept;
  bool FWriteDefaultData = true;
  bool FPreserveMacros = true;
  bool FIsMac = false;
  bool FAborted = false;
  // The FILESHARING record of an Excel 97-2003 workbook, raw.
  std::vector<uint8_t> FFILESHARING;

 private:
  bool ReadEncryptedPackage(std::span<const uint8_t> data);
  void ClearTables();
  void AfterLoad();
  void EnsureSheet();
  void CopyCalcOptions();

  WideString FFilename;
  std::string FPath;  // the bytes of the path given, for opening it
  TExcelVersion FVersion = xvNone;
  TExcelVersion FOrigVersion = xvNone;
  int FMaxBuffsize = 8224;
  TXFonts FFonts;
  TCellFormats FFormats;
  TCellFormats FStyleFormats;
  TStyles FStylesList;
  TEx12CellStyles FCellStyles;
  TCellFormat* FDefaultFormat = nullptr;
  TSST2 FSST;
  TRecordStorageGlobals FRecords;
  TRecordStorageEx2007Unknown FRecordsEx2007;
  TOptionsDialog FOptionsDialog;
  TFormulaHandler FFormulaHandler;
  std::unique_ptr<TTempStream> FTempStream;
  TSheets FSheets;  // last: sheets refer to the tables above
};
