# The manual page against --help; the Debian package built, checked by
# lintian, unpacked into an empty folder and run from there.
add_test(NAME man_page
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/man_page_check.sh $<TARGET_FILE:personnel-checker>
          ${CMAKE_BINARY_DIR}/dist/personnel-checker.1)
if(PC_BUILD_GUI)
  # One release configure and build of its own, in the package/ folder of this build.
  add_test(NAME debian_package
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package_check.sh ${CMAKE_SOURCE_DIR}
            ${CMAKE_BINARY_DIR}/package ${PROJECT_VERSION} "${CMAKE_CXX_COMPILER_LAUNCHER}")
  set_tests_properties(debian_package PROPERTIES TIMEOUT 3600)
endif()
