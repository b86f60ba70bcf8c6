/*
 * Runs the reader over the package bytes, with book as target.
 */
#include "xlsx/xlsx_reader.h"

#include "xlsx/xlsx_read_2007.h"

void ReadXLSXWorkbook(RAZEDuveVavedAR4& book, std::span<const uint8_t> data) {
  TXLSRead2007XML reader(book);
  reader.LoadFromStream(data);
}
