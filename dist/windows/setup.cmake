# The setup program personnel-checker-setup-<version>.exe, made by NSIS from
# the two programs (target `setup`, part of the default build when makensis
# is there: Debian's nsis).
find_program(PC_MAKENSIS makensis)
if(NOT PC_MAKENSIS)
  message(STATUS "No makensis: the setup program is not built")
  return()
endif()
set(PC_SETUP_EXE ${CMAKE_BINARY_DIR}/personnel-checker-setup-${PROJECT_VERSION}.exe)
add_custom_command(OUTPUT ${PC_SETUP_EXE}
  COMMAND ${PC_MAKENSIS} -V2 -INPUTCHARSET UTF8 -DVERSION=${PROJECT_VERSION}
          -DBIN=$<TARGET_FILE_DIR:personnel-checker> -DCONFIG=${CMAKE_SOURCE_DIR}/app/Config.ini.default
          -DICON=${PC_ICON} -DOUTFILE=${PC_SETUP_EXE} ${CMAKE_CURRENT_LIST_DIR}/personnel-checker.nsi
  DEPENDS personnel-checker personnel-checker-cli ${CMAKE_CURRENT_LIST_DIR}/personnel-checker.nsi
          ${CMAKE_SOURCE_DIR}/app/Config.ini.default ${PC_ICON}
  VERBATIM)
add_custom_target(setup ALL DEPENDS ${PC_SETUP_EXE})
