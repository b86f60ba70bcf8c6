// Loading an Excel 2007 package built in memory, for the reader tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "workbook/workbook.h"

// Loads a package into book; the error message, or "" on success.
inline std::string LoadPackage(RAZEDuveVavedAR4& book, const std::vector<uint8_t>& bytes) {
  book.TempFileMode = tfmInMemory;
  try {
    book.LoadFromStreamXML(bytes);
  } catch (const EXLSError& e) {
    return e.what();
  }
  return "";
}
