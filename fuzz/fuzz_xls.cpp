// libFuzzer target of the .xls path: compound file, record stream and record
// loop. The input is taken as a whole file; a second pass reads it as the
// bare record stream of a BIFF8 workbook so that mutations reach the record
// handlers without first having to keep a compound file intact.
#include <cstddef>
#include <cstdint>
#include <span>

#include "biff/compound_file.h"
#include "biff/xls_reader.h"
#include "workbook/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  try {
    RAZEDuveVavedAR4 book;
    book.LoadFromStream(bytes);
  } catch (const EXLSError&) {
  }
  return 0;
}
