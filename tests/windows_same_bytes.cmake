# The Windows build, under Wine, prints and writes the native build's bytes.
# PC_NATIVE_EXE: a native build of personnel-checker to compare with.
if(CMAKE_CROSSCOMPILING_EMULATOR AND PC_NATIVE_EXE)
  add_test(NAME windows_same_bytes
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/windows_same_bytes.sh ${PC_NATIVE_EXE} ${PC_EXE_COMMAND}
            ${CMAKE_SOURCE_DIR}/tests/data)
  set_tests_properties(windows_same_bytes PROPERTIES TIMEOUT 1800)
endif()
