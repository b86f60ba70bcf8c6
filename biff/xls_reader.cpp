/*
 * Hands the bytes to a reader that lives for one call.
 */
#include "biff/xls_reader.h"

#include "biff/xls_read.h"
#include "workbook/workbook.h"

void ReadXLSWorkbook(RAZEDuveVavedAR4& book, std::span<const uint8_t> data) {
  TXLSReadII reader(book);
  reader.LoadFromStream(data);
}
