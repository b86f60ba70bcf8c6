# The sources of the Windows window (PC_WIN32_WINDOW_SOURCES), which the top
# level builds into pc_win32_window and links into personnel-checker.exe.
set(PC_WIN32_WINDOW_SOURCES ${CMAKE_CURRENT_LIST_DIR}/win32_window.cpp)
