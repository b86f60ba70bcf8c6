# The setup program installs, runs and uninstalls silently under Wine.
if(CMAKE_CROSSCOMPILING_EMULATOR AND PC_NATIVE_EXE AND TARGET setup)
  add_test(NAME windows_setup
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/windows_setup.sh ${CMAKE_CROSSCOMPILING_EMULATOR} ${PC_SETUP_EXE}
            ${PC_NATIVE_EXE} ${CMAKE_SOURCE_DIR}/tests/data ${CMAKE_SOURCE_DIR}/app/Config.ini.default
            ${PROJECT_VERSION})
  set_tests_properties(windows_setup PROPERTIES TIMEOUT 600)
endif()
