# Installing and packaging: `cmake --install` lays out a normal tree under the
# prefix, and `cmake --build <dir> --target package` makes a Debian package.
set(PC_DIST ${CMAKE_SOURCE_DIR}/dist)
set(PC_DIST_OUT ${CMAKE_BINARY_DIR}/dist)
set(PC_PACKAGE_MAINTAINER "Personnel Checker maintainers <personnel-checker@example.org>"
    CACHE STRING "Maintainer named in the Debian package and its changelog")

install(TARGETS personnel-checker RUNTIME DESTINATION ${PC_INSTALL_BINDIR})
if(PC_BUILD_GUI)
  install(TARGETS personnel-checker-window LIBRARY DESTINATION ${PC_INSTALL_PKGLIBDIR}
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/app/Config.ini.default DESTINATION ${PC_INSTALL_DATADIR} RENAME Config.ini)
install(FILES ${PC_DIST}/personnel-checker.desktop DESTINATION share/applications)
install(FILES ${PC_DIST}/icons/personnel-checker.svg DESTINATION share/icons/hicolor/scalable/apps)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${PC_DIST}/icons/personnel-checker-${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME personnel-checker.png)
endforeach()

# The manual page and the changelog carry the version; Debian wants both
# compressed with gzip -9n (no name, no time stamp).
configure_file(${PC_DIST}/personnel-checker.1.in ${PC_DIST_OUT}/personnel-checker.1 @ONLY)
configure_file(${PC_DIST}/changelog.in ${PC_DIST_OUT}/changelog @ONLY)
find_program(PC_GZIP gzip REQUIRED)
foreach(f personnel-checker.1 changelog)
  add_custom_command(OUTPUT ${PC_DIST_OUT}/${f}.gz
    COMMAND ${PC_GZIP} -9n -c ${PC_DIST_OUT}/${f} > ${PC_DIST_OUT}/${f}.gz
    DEPENDS ${PC_DIST_OUT}/${f})
endforeach()
add_custom_target(pc_dist_files ALL DEPENDS ${PC_DIST_OUT}/personnel-checker.1.gz ${PC_DIST_OUT}/changelog.gz)
install(FILES ${PC_DIST_OUT}/personnel-checker.1.gz DESTINATION share/man/man1)
install(FILES ${PC_DIST}/copyright ${PC_DIST_OUT}/changelog.gz DESTINATION share/doc/personnel-checker)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME personnel-checker)
set(CPACK_PACKAGE_CONTACT "${PC_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "check personnel records in Excel workbooks")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "A desktop tool for clerks who collect personnel records (name, resident ID"
  "number and mobile number) in Excel workbooks (.xls and .xlsx) before they"
  "submit them. It lists every failing row, grouped by workbook, with the"
  "failing cells in red, and writes fixed-width submission text files. A"
  "command line runs the same checks.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# libcrypto and the Deflate libraries are loaded when a workbook needs them,
# and Qt loads its platform plugins and translations itself: dpkg-shlibdeps
# sees none of them.
set(PC_LOADED_LIBS "libssl3, zlib1g, libdeflate0, libisal2")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${PC_LOADED_LIBS}")
if(PC_BUILD_GUI)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${PC_LOADED_LIBS}, qt6-qpa-plugins, qt6-translations-l10n")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
endif()
include(CPack)
