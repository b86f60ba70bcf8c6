// The system's file dialogs: choosing workbooks (several at once), a folder,
// and where an export is saved. The common item dialogs where the system
// has them, else the older common dialogs.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

// Workbooks chosen under the filter "Excel 文件" (*.xls;*.xlsx), starting in
// folder (UTF-8, may be empty). Nothing when the clerk cancels.
std::optional<std::vector<std::string>> ChooseWorkbooks(HWND owner, const std::string& folder);
// A folder whose workbooks are added.
std::optional<std::string> ChooseFolder(HWND owner, const std::string& folder);
// Where an export goes: suggested is a full path (UTF-8) ending in .xlsx.
std::optional<std::string> ChooseExportFile(HWND owner, const std::string& suggested);
