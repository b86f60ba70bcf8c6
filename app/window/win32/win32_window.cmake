# The Windows window: its sources (PC_WIN32_WINDOW_SOURCES), which the top
# level builds into pc_win32_window and links into personnel-checker.exe,
# and the test program that drives the window in-process under Wine.
file(GLOB PC_WIN32_WINDOW_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
# The functions of Windows 10 are declared; the window looks up at run time
# those an older system may lack.
set_source_files_properties(${PC_WIN32_WINDOW_SOURCES} PROPERTIES COMPILE_DEFINITIONS "WINVER=0x0A00;_WIN32_WINNT=0x0A00")

if(PC_BUILD_TESTS)
  file(GLOB PC_WIN32_WINDOW_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/win32/*.cpp)
  # The manifest: common controls 6, UTF-8, per-monitor DPI, as the program has them.
  add_executable(win32_window_tests ${PC_WIN32_WINDOW_TEST_SOURCES} ${CMAKE_SOURCE_DIR}/app/personnel-checker.rc)
  target_link_libraries(win32_window_tests PRIVATE pc_win32_window GTest::gtest)
  target_compile_definitions(win32_window_tests PRIVATE PC_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data"
                             PC_WINDOW_EXE="$<TARGET_FILE:personnel-checker>")
  add_dependencies(win32_window_tests personnel-checker)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # A Wine prefix of its own, whose windows go to the null graphics driver
    # (no display needed) and whose fonts for the Chinese UI names are Noto
    # CJK; made once before the test, its server stopped after it.
    find_program(PC_WIN32_WINESERVER NAMES wineserver wineserver64 PATHS /usr/lib/wine)
    set(pc_gui_prefix ${CMAKE_BINARY_DIR}/wineprefix-window)
    set(pc_gui_env WINEPREFIX=${pc_gui_prefix} WINEDEBUG=-all DISPLAY= WAYLAND_DISPLAY=)
    set(pc_wine ${CMAKE_CROSSCOMPILING_EMULATOR})
    set(pc_reg "${pc_wine} reg add")
    set(pc_fonts HKCU\\\\Software\\\\Wine\\\\Fonts\\\\Replacements)
    set(pc_setup "rm -rf ${pc_gui_prefix} && mkdir -p ${pc_gui_prefix} && ${pc_wine} wineboot -i </dev/null >${pc_gui_prefix}.log 2>&1")
    string(APPEND pc_setup " && ${pc_reg} 'HKCU\\Software\\Wine\\Drivers' /v Graphics /d null /f >/dev/null")
    foreach(face "Microsoft YaHei UI" "Microsoft YaHei" "SimSun" "宋体" "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma")
      string(APPEND pc_setup " && ${pc_reg} 'HKCU\\Software\\Wine\\Fonts\\Replacements' /v '${face}' /d 'Noto Sans CJK SC' /f >/dev/null")
    endforeach()
    # The services wineboot started must pick up the null driver.
    string(APPEND pc_setup " && ${PC_WIN32_WINESERVER} -k; ${PC_WIN32_WINESERVER} -w; true")
    add_test(NAME win32_window_prefix COMMAND ${CMAKE_COMMAND} -E env ${pc_gui_env} sh -c "${pc_setup}")
    add_test(NAME win32_window_tests COMMAND ${CMAKE_COMMAND} -E env ${pc_gui_env} ${pc_wine} $<TARGET_FILE:win32_window_tests>)
    add_test(NAME win32_window_stop COMMAND ${CMAKE_COMMAND} -E env ${pc_gui_env} sh -c "${PC_WIN32_WINESERVER} -k || true")
    set_tests_properties(win32_window_prefix PROPERTIES FIXTURES_SETUP win32_window TIMEOUT 300)
    set_tests_properties(win32_window_stop PROPERTIES FIXTURES_CLEANUP win32_window)
    # Set when the top level is done: it gives every Wine test its shared
    # prefix's fixture and environment, which this test does not use.
    cmake_language(DEFER CALL set_tests_properties win32_window_tests PROPERTIES FIXTURES_REQUIRED win32_window
                   TIMEOUT 600)
  else()
    add_test(NAME win32_window_tests COMMAND win32_window_tests)
  endif()
endif()

# The benchmark of the list (bench/window_win32/run.sh builds and runs it).
add_executable(bench_win32_window EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/window_win32/bench_win32_window.cpp
               ${CMAKE_SOURCE_DIR}/app/personnel-checker.rc)
target_link_libraries(bench_win32_window PRIVATE pc_win32_window)
