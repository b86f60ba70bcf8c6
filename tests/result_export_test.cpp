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

#ifndef _WIN32
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

// An export that does not fit on its disk says so in the clerk's words and
// leaves nothing behind.
TEST(ResultExport, FullDiskSaysSo) {
  const fs::path disk = fs::temp_directory_path() / ("pc_export_full_" + std::to_string(::getpid()));
  fs::create_directories(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=8k") != 0) {
    fs::remove(disk);
    GTEST_SKIP() << "mounting a small tmpfs needs root: " << std::strerror(errno);
  }
  struct Unmount {
    fs::path at;
    ~Unmount() {
      ::umount2(at.c_str(), MNT_DETACH);
      fs::remove_all(at);
    }
  } unmount{disk};
  std::vector<TExportRow> rows(2000);
  for (TExportRow& row : rows) {
    row.File = u"人员名单.xls";
    row.Texts[rcName] = u"张三";
    row.Reason = u"身份证号码应为18位，这里是19位，其中第19位是不可见的空格（U+00A0）";
  }
  const std::string path = disk.string() + "/结果.xlsx";
  try {
    ExportResultWorkbook(path, rows);
    ADD_FAILURE() << "written";
  } catch (const EXLSError& e) {
    EXPECT_EQ(std::string(e.what()), "无法写入文件“" + path + "”：磁盘空间不足");
  }
  EXPECT_TRUE(fs::is_empty(disk));
}
#endif
