// The export written under a Chinese name and written again over an earlier
// export, read back by our reader (a rename over an existing file is its own
// step on Windows).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/result_export.h"
#include "app/workbook_access.h"

namespace fs = std::filesystem;

TEST(ResultExport, ReplacesAnEarlierExport) {
  const fs::path dir = fs::temp_directory_path() / ("pc_export_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = dir.string() + "/导出结果.xlsx";
  for (const char16_t* name : {u"张三", u"李四"}) {
    TExportRow row;
    row.File = u"人员名单.xls";
    row.Texts[rcRow] = u"4";
    row.Texts[rcName] = name;
    row.Failed[rcName] = true;
    ASSERT_NO_THROW(ExportResultWorkbook(path, {row}));
  }
  std::unique_ptr<TWorkbookAccess> book = OpenWorkbookFile(path);
  EXPECT_TRUE(book->GetAsString(0, 0) == kExportCaptions[0]);
  EXPECT_TRUE(book->GetAsString(0, 1) == u"人员名单.xls");
  EXPECT_TRUE(book->GetAsString(3, 1) == u"李四");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no part file left
  book.reset();
  fs::remove_all(dir);
}
