// Entry point of the Excel 97–2003 reader.
#pragma once

#include <cstdint>
#include <span>

class RAZEDuveVavedAR4;

// Reads an Excel 97–2003 workbook (a compound file holding a Workbook or Book
// stream, or a plain BIFF2–4 file) from its bytes into book. Raises EXLSError.
void ReadXLSWorkbook(RAZEDuveVavedAR4& book, std::span<const uint8_t> data);
