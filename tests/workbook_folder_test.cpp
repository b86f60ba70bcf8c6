/*
 * Builds a folder tree in the system's temporary directory and checks which paths
 * WorkbooksInFolder returns, with and without subfolders. Names go to the file system and come
 * back as UTF-8 through u8string, so the Chinese ones do not depend on the narrow code page.
 * Results are compared relative to the root and in the order returned.
 */
#include "app/workbook_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

TEST(WorkbookFolder, WorkbooksInOrderWithOrWithoutSubfolders) {
  const fs::path dir = fs::temp_directory_path() / "pc_workbook_folder";
  // Clears what a run that stopped before the last line may have left, since a stray workbook
  // would change the lists.
  fs::remove_all(dir);
  for (const char* sub : {"乙单位", "乙单位/下级", ".git", "空"}) fs::create_directories(dir / fs::path(std::u8string(
                                                                      reinterpret_cast<const char8_t*>(sub))));
  auto touch = [&](const char* name) {
    std::ofstream(dir / fs::path(std::u8string(reinterpret_cast<const char8_t*>(name)))) << "x";
  };
  for (const char* name : {"b.XLSX", "a.xls", "~$a.xls", ".hidden.xls", "note.txt", "c.xlsm", "乙单位/人员.xls",
                           "乙单位/下级/人员.xlsx", ".git/x.xls"})
    touch(name);
  fs::create_directories(dir / "folder.xls");  // a folder named as a workbook
  const std::u8string root8 = dir.u8string();
  const std::string root(root8.begin(), root8.end());
  // The paths found, relative to the folder, with '/' between names.
  auto found = [&](const std::string& folder, bool subfolders) {
    std::vector<std::string> names;
    for (const std::string& p : WorkbooksInFolder(folder, subfolders)) {
      const std::u8string rel =
          fs::path(std::u8string(p.begin(), p.end())).lexically_relative(dir).generic_u8string();
      names.emplace_back(rel.begin(), rel.end());
    }
    return names;
  };
  EXPECT_EQ(found(root, false), (std::vector<std::string>{"a.xls", "b.XLSX"}));
  // The order is checked too: the subfolder 下级 comes before the file 人员.xls beside it, so files
  // are not simply listed ahead of subfolders.
  EXPECT_EQ(found(root, true), (std::vector<std::string>{"a.xls", "b.XLSX", "乙单位/下级/人员.xlsx", "乙单位/人员.xls"}));
  EXPECT_EQ(found(root + "/空", true), std::vector<std::string>{});
  EXPECT_EQ(found(root + "/missing", true), std::vector<std::string>{});
  fs::remove_all(dir);
}
