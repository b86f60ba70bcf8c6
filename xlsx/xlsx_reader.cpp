#include "xlsx/xlsx_reader.h"

#include "workbook/workbook.h"

void ReadXLSXWorkbook(RAZEDuveVavedAR4&, std::span<const uint8_t>) {
  throw EXLSError("Excel 2007 files are not supported yet");
}
