#include "biff/xls_reader.h"

#include "workbook/workbook.h"

void ReadXLSWorkbook(RAZEDuveVavedAR4&, std::span<const uint8_t>) {
  throw EXLSError("Excel 97-2003 files are not supported yet");
}
