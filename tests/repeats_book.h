// A small workbook of repeated values, for the tests of the reasons that
// name a repeat's first row.
#pragma once

#include "tests/memory_workbook.h"

// Rows 2 and 3 pass; row 4 repeats row 2's ID and mobile number, row 5 row
// 3's ID.
inline TMemoryBook RepeatsBook() {
  return TMemoryBook({
      {"姓名", "身份证", "手机"},
      {"张三", "11010519491231002X", "13800000000"},
      {"李四", "123456199001011233", "13900000000"},
      {"王五", "11010519491231002X", "13800000000"},
      {"赵六", "123456199001011233", "13700000000"},
  });
}
