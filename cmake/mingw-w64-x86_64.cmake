# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads):
#   cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The executables are static and need only system DLLs; tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PC_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PC_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PC_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${PC_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${PC_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Release programs carry no symbol tables (the window program shrinks from
# about 5.5 MB to about 3 MB).
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# No libdeflate, ISA-L, Qt or prebuilt GoogleTest for MinGW in Debian: zlib
# inflates, the window stays off, GoogleTest is built from its source package.
set(PC_USE_LIBDEFLATE OFF CACHE BOOL "")
set(PC_USE_ISAL OFF CACHE BOOL "")
set(PC_BUILD_GUI OFF CACHE BOOL "")
set(PC_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "")
find_program(PC_WINE NAMES wine wine64 PATHS /usr/lib/wine)
if(PC_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PC_WINE})
endif()
