# The Windows window: its sources (PC_WIN32_WINDOW_SOURCES), which the top
# level builds into pc_win32_window and links into personnel-checker.exe,
# and the test program that drives the window in-process under Wine.
file(GLOB PC_WIN32_WINDOW_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
# The functions of Windows 10 are declared; the window looks up at run time
# those an older system may lack.
set_source_files_properties(${PC_WIN32_WINDOW_SOURCES} PROPERTIES COMPILE_DEFINITIONS "WINVER=0x0A00;_WIN32_WINNT=0x0A00")
