/*
 * Keeps the boolean texts and the index limits in plain globals; the setters take no lock, so
 * callers must keep them apart from reads on other threads.
 */
#include "workbook/model_settings.h"

namespace {
WideString g_true = u"TRUE";
WideString g_false = u"FALSE";
uint32_t g_max_col = 16383;
uint32_t g_max_row = 1048575;
}  // namespace

const WideString& GetStrTRUE() { return g_true; }
const WideString& GetStrFALSE() { return g_false; }
void SetStrTRUE(const WideString& s) { g_true = s; }
void SetStrFALSE(const WideString& s) { g_false = s; }
uint32_t GetMaxColIndex() { return g_max_col; }
uint32_t GetMaxRowIndex() { return g_max_row; }

void SetMaxIndexesForVersion(TExcelVersion v) {
  if (v >= xvExcel2007) {
    g_max_col = 16383;
    g_max_row = 1048575;
  } else {
    g_max_col = 255;
    g_max_row = 65535;
  }
}
