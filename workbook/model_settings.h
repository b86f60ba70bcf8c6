// Settings of the workbook model shared by every workbook of the process.
#pragma once

#include <cstdint>

#include "workbook/types.h"

// Texts of boolean cells; "TRUE" and "FALSE" after every workbook is created.
const WideString& GetStrTRUE();
const WideString& GetStrFALSE();
void SetStrTRUE(const WideString& s);
void SetStrFALSE(const WideString& s);

// Largest column and row index: 255 and 65,535 while the last version set is
// below Excel 2007, 16,383 and 1,048,575 from Excel 2007 on (initially).
uint32_t GetMaxColIndex();
uint32_t GetMaxRowIndex();
void SetMaxIndexesForVersion(TExcelVersion v);
