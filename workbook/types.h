// Types shared by the workbook model, both readers and the application.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// All text in the model is UTF-16, as in the file formats.
using WideString = std::u16string;

enum TExcelVersion : uint8_t {
  xvNone,
  xvExcelUnknown,
  xvExcel21,    // BIFF2
  xvExcel30,    // BIFF3
  xvExcel40,    // BIFF4
  xvExcel50,    // BIFF5
  xvExcel97,    // BIFF8
  xvExcel2007,  // ZIP package of SpreadsheetML parts
};

enum TCellType : uint8_t {
  ctNone,
  ctBlank,
  ctNotUsed,
  ctInteger,
  ctFloat,
  ctString,
  ctBoolean,
  ctError,
  ctNumberFormula,
  ctStringFormula,
  ctBooleanFormula,
  ctErrorFormula,
  ctNumberArrayFormula,
  ctStringArrayFormula,
};

enum TCellError : uint8_t {
  errError,  // no error value
  errNull,
  errDiv0,
  errValue,
  errRef,
  errName,
  errNum,
  errNA,
};

// First and last row and column of a sheet; all bounds inclusive, 0-based.
struct TRec32CellArea {
  uint32_t Row1 = 0;
  uint32_t Row2 = 0;
  uint32_t Col1 = 0;
  uint32_t Col2 = 0;
};

// Header of one BIFF record.
struct TBIFFHeader {
  uint16_t RecID = 0;
  uint16_t Length = 0;
};

// Every failure of the model and the readers is raised as this error. The
// message is UTF-8 and is shown to the user as it stands.
class EXLSError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
