// The workbooks in a folder, for a folder dropped on or chosen in a window:
// the .xls and .xlsx files in it (and in its subfolders when asked), in the
// order of their paths. Hidden files and the owner files a spreadsheet
// program leaves beside an open workbook ("~$name.xls") are no workbooks.
#pragma once

#include <string>
#include <vector>

// Whether a file name ends in .xls or .xlsx, in any letter case.
bool IsWorkbookFileName(const std::string& path);

// Paths are UTF-8. A folder that cannot be read, or a subfolder among them,
// is passed over; links to folders are not followed.
std::vector<std::string> WorkbooksInFolder(const std::string& folder, bool subfolders);
