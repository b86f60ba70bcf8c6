// The main window on Windows, drawn with the system's own controls.
#pragma once

#include <string>
#include <vector>

// Opens the main window with these workbooks (UTF-8 paths) already selected
// and runs its message loop until it is closed. Returns the exit status.
int RunWin32Window(const std::vector<std::string>& filesUtf8);
