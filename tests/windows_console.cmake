# Chinese and colours on a console, under Wine (script(1) gives the console a terminal).
find_program(PC_SCRIPT script)
if(CMAKE_CROSSCOMPILING_EMULATOR AND PC_SCRIPT)
  add_test(NAME windows_console
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/windows_console.sh ${CMAKE_CROSSCOMPILING_EMULATOR} ${CMAKE_BINARY_DIR}
            ${CMAKE_SOURCE_DIR}/tests/data)
  set_tests_properties(windows_console PROPERTIES TIMEOUT 300)
endif()
