# Cross-compiling for 64-bit Windows with mingw-w64 (Debian: g++-mingw-w64-x86-64).
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The result is build-windows/blockfall.exe, a console program linked statically, so it
# runs on any 64-bit Windows with nothing else installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BLOCKFALL_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING "Target triple of the mingw-w64 tools")
find_program(BLOCKFALL_MINGW_CXX ${BLOCKFALL_MINGW_PREFIX}-g++)
if(NOT BLOCKFALL_MINGW_CXX)
    message(FATAL_ERROR "${BLOCKFALL_MINGW_PREFIX}-g++ not found; on Debian: apt-get install g++-mingw-w64-x86-64")
endif()
set(CMAKE_C_COMPILER ${BLOCKFALL_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${BLOCKFALL_MINGW_CXX})
set(CMAKE_RC_COMPILER ${BLOCKFALL_MINGW_PREFIX}-windres)

# Headers and libraries come from the target's sysroot only; programs from the build host.
set(CMAKE_FIND_ROOT_PATH /usr/${BLOCKFALL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
