// Entry point of the Excel 2007 reader.
#pragma once

#include <cstdint>
#include <span>

class RAZEDuveVavedAR4;

// Reads an Excel 2007 package (a ZIP archive of SpreadsheetML parts) from its
// bytes into book, which holds exactly one empty sheet. Raises EXLSError.
void ReadXLSXWorkbook(RAZEDuveVavedAR4& book, std::span<const uint8_t> data);
