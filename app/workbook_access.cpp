#include "app/workbook_access.h"

std::unique_ptr<TWorkbookAccess> OpenWorkbookFile(const std::string& path) {
  throw EXLSError("Cannot open file \"" + path + "\". The workbook model is not available");
}
