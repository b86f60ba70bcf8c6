// The BIFF record loop: reads one Excel 97–2003 workbook (BIFF2 to BIFF8)
// into the workbook model. Walks the record stream from the first BOF,
// follows the substreams (globals, worksheets, macro and module sheets; chart
// substreams are skipped whole), dispatches every record by its identifier to
// a handler and keeps every record no handler consumed, byte for byte, in the
// record storage of its substream.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "biff/sst_fill.h"
#include "biff/xls_stream.h"
#include "workbook/types.h"

class RAZEDuveVavedAR4;
class TByteReader;
class TSheet;
class TRecordStorageDefault;

class TXLSReadII {
 public:
  explicit TXLSReadII(RAZEDuveVavedAR4& book);

  // Opens file (a compound file or a plain BIFF2–4 file) and reads it.
  // Raises "The file is not an Excel workbook" for a plain file whose first
  // record is no BIFF2–4 BOF.
  void LoadFromStream(std::span<const uint8_t> file);

 private:
  struct TBoundsheet {
    WideString Name;
    uint8_t Visibility = 0;
  };

  void Loop();
  void Dispatch(const TBIFFHeader& h, std::span<const uint8_t> body);

  // Substreams and workbook globals.
  void RecBOF(const TBIFFHeader& h, std::span<const uint8_t> body);
  bool RecEOF(const TBIFFHeader& h, std::span<const uint8_t> body);
  void RecFILEPASS(std::span<const uint8_t> body);
  void RecBOUNDSHEET(std::span<const uint8_t> body);
  void RecCODEPAGE(std::span<const uint8_t> body);
  void SkipChartSubstream();

  // Cells.
  void RecBLANK(std::span<const uint8_t> body);
  void RecNUMBER(std::span<const uint8_t> body);
  void RecRK(std::span<const uint8_t> body);
  void RecBOOLERR(std::span<const uint8_t> body);
  void RecLABEL(std::span<const uint8_t> body);
  void RecRSTRING(std::span<const uint8_t> body);
  void RecLABELSST(std::span<const uint8_t> body);
  void RecMULRK(std::span<const uint8_t> body);
  void RecMULBLANK(std::span<const uint8_t> body);
  void RecINTEGER2(std::span<const uint8_t> body);
  void RecNUMBER2(std::span<const uint8_t> body);
  void RecLABEL2(std::span<const uint8_t> body);
  void RecBLANK2(std::span<const uint8_t> body);
  void RecBOOLERR2(std::span<const uint8_t> body);
  void RecDIMENSIONS(const TBIFFHeader& h, std::span<const uint8_t> body);
  void RecSST(const TBIFFHeader& h);
  // The SST record's strings are added on a second thread while the cell
  // records after it are read (see TSSTFillJob); string cells met meanwhile
  // keep their positions, and every record whose handler may touch the
  // string or font table waits for the thread first.
  std::unique_ptr<TSSTFillJob> FSSTJob;
  std::vector<int32_t> FPositionSheets;  // sheets holding kept positions
  int32_t FSSTRecordNo = 0;             // the SST record's number and the
  size_t FSSTEnd = 0;                   // stream position after it, for its error
  static bool PassesSSTJob(uint16_t id);
  // Waits for the thread, raises its error as the SST record's, and turns
  // the kept positions into strings.
  void WaitSST();
  void RecFONT(const TBIFFHeader& h, std::span<const uint8_t> body);

  // Formats (format_records.cpp).
  void RecFORMAT(std::span<const uint8_t> body);
  void RecXF(const TBIFFHeader& h, std::span<const uint8_t> body);
  void RecPALETTE(std::span<const uint8_t> body);
  void RecSTYLE(std::span<const uint8_t> body);

  // Formula cells (formula_records.cpp).
  struct TSharedFormula {
    uint16_t Row1 = 0, Row2 = 0;  // inclusive
    uint8_t Col1 = 0, Col2 = 0;   // inclusive
    std::vector<uint8_t> Formula;
  };
  void RecFORMULA(const TBIFFHeader& h, std::span<const uint8_t> body);
  std::span<const uint8_t> KeepFormulaBytes(std::span<const uint8_t> bytes);
  void StoreSpecialResult(int col, int row, uint32_t xf, const uint8_t* res, std::span<const uint8_t> tokens,
                          uint32_t cce);
  void StoreArrayCell(int col, int row, uint32_t xf, const uint8_t* res, std::span<const uint8_t> tokens,
                      uint32_t cce, bool is_child);
  // Reads the record after the current one (a companion of a FORMULA);
  // false when the stream ends inside it.
  bool ReadNextRecord(std::span<const uint8_t>& body);
  // Reads the STRING record that follows; false when the stream ends inside it.
  bool ReadSTRING(WideString& text);
  // Reads count characters of a text from r, continued in CONTINUE records;
  // raises when they end first.
  void ReadCharacters(TByteReader& r, size_t count, bool flags_form, WideString& text);
  const TSharedFormula* FindSharedFormula(uint16_t row0, uint16_t col0);
  void ClearSharedFormulas();

  // Defined names and external references (handlers_names.cpp).
  void MarkNames();
  void RecNAME(std::span<const uint8_t> body);
  void RecSUPBOOK(std::span<const uint8_t> body);
  void RecEXTERNNAME(std::span<const uint8_t> body);
  void RecEXTERNSHEET(std::span<const uint8_t> body);
  void RecXCT(std::span<const uint8_t> body);

  // Workbook and sheet settings (handlers_globals.cpp).
  bool DispatchSettings(const TBIFFHeader& h, std::span<const uint8_t> body);
  void Default(const TBIFFHeader& h, std::span<const uint8_t> body);
  void RecWRITEACCESS(const TBIFFHeader& h, std::span<const uint8_t> body);
  void RecWINDOW2(const TBIFFHeader& h, std::span<const uint8_t> body);
  void RecSELECTION(std::span<const uint8_t> body, bool clear);
  void RecPANE(std::span<const uint8_t> body);
  void RecCOLINFO(std::span<const uint8_t> body);
  void RecHEADERFOOTER(const TBIFFHeader& h, std::span<const uint8_t> body);
  void RecMARGIN(const TBIFFHeader& h, std::span<const uint8_t> body);
  void RecPAGEBREAKS(const TBIFFHeader& h, std::span<const uint8_t> body);
  void RecMERGEDCELLS(std::span<const uint8_t> body);
  bool FInObjectRecords = false;  // the last record belonged to an object not loaded

 public:
  // Rewrites the relative references of a shared formula's tokens for the
  // cell at (col, row).
  static void FixupSharedFormula(bool biff8, std::span<uint8_t> tokens, int col, int row);

 private:
  TSheet& CurrSheet();
  // 8-bit text of BIFF2–5 records, in the code page of the CODEPAGE record.
  WideString Text8(std::span<const uint8_t> bytes) const;

  RAZEDuveVavedAR4& FXLS;
  TXLSStream FXLSStream;
  TBIFFHeader Header;
  TExcelVersion FVersion = xvNone;
  int32_t FCurrSheet = -1;
  std::vector<TBoundsheet> FBoundsheets;
  int32_t FBoundsheetIndex = -1;
  TRecordStorageDefault* CurrRecs = nullptr;
  bool InsertRecord = true;
  bool FInSheetSubstream = false;  // between a sheet's BOF and its EOF
  bool FBoundsheetMarked = false;
  // The globals carry RECALCID: the workbook was calculated by the program
  // that saved it, so its formulas' cached results are results.
  bool FHasRecalcId = false;
  bool FDone = false;
  uint32_t FBIFFVer = 0;
  bool FIsXLS137 = false;
  int FCodePage = 0;  // 0 until a CODEPAGE record is read
  int32_t FRecordCount = 0;

  std::vector<TSharedFormula> FSharedFormulas;  // SHRFMLA records of the current substream
  std::unordered_map<uint32_t, uint32_t> FSharedFormulaStarts;  // Row1 << 16 | Col1 -> first such entry
  std::unordered_map<uint32_t, uint32_t> FSharedFormulaHits;    // row0 << 16 | col0 -> entry holding it
  std::vector<uint8_t> FSharedTokens;           // tokens of the formula being stored
  std::vector<uint8_t> FLastARRAY;              // body of the last ARRAY record
  // Formula tokens and ARRAY bodies stored in the model so far, and the most
  // the file may store (set from the file size when the read starts).
  size_t FFormulaBytesKept = 0;
  size_t FFormulaByteBudget = 0;
  // ARRAY bodies of the substream by first row << 16 | first column: the
  // cells of several array formulas may come row by row, interleaved.
  std::unordered_map<uint32_t, std::vector<uint8_t>> FArrays;
};
