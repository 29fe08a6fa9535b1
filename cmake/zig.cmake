# Cross-compiling with Zig's C++ compiler (zig c++, clang with Zig's own C libraries and
# libc++ for each target), for the targets make cross builds:
#   cmake -S . -B build-cross/TRIPLE -DCMAKE_TOOLCHAIN_FILE=cmake/zig.cmake \
#         -DBLOCKFALL_ZIG=build/zig/zig -DBLOCKFALL_ZIG_TARGET=TRIPLE
# TRIPLE is Zig's: x86_64-linux-musl, x86_64-linux-gnu.2.28, x86_64-macos, aarch64-macos,
# x86_64-windows-gnu, aarch64-windows-gnu. Nothing of the build machine's own is found:
# headers and libraries are the target's as Zig has them, and a library Zig doesn't have
# (a terminal library, libbsd) is simply not there.
set(BLOCKFALL_ZIG "" CACHE FILEPATH "The zig compiler (make cross installs it)")
set(BLOCKFALL_ZIG_TARGET "" CACHE STRING "Zig's target triple")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BLOCKFALL_ZIG BLOCKFALL_ZIG_TARGET)
if(NOT BLOCKFALL_ZIG OR NOT BLOCKFALL_ZIG_TARGET)
    message(FATAL_ERROR "cmake/zig.cmake needs -DBLOCKFALL_ZIG=PATH and -DBLOCKFALL_ZIG_TARGET=TRIPLE")
endif()

string(REGEX MATCH "^[^-]+" arch "${BLOCKFALL_ZIG_TARGET}")
if(BLOCKFALL_ZIG_TARGET MATCHES "-linux")
    set(CMAKE_SYSTEM_NAME Linux)
elseif(BLOCKFALL_ZIG_TARGET MATCHES "-macos")
    set(CMAKE_SYSTEM_NAME Darwin)
    # No SDK of Apple's: Zig brings the system's headers and libraries.
    set(CMAKE_OSX_SYSROOT "" CACHE PATH "" FORCE)
    set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "" FORCE)
    set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "" FORCE)
elseif(BLOCKFALL_ZIG_TARGET MATCHES "-windows")
    set(CMAKE_SYSTEM_NAME Windows)
else()
    message(FATAL_ERROR "cmake/zig.cmake: no system known for ${BLOCKFALL_ZIG_TARGET}")
endif()
if(arch STREQUAL "aarch64" AND CMAKE_SYSTEM_NAME STREQUAL "Darwin")
    set(CMAKE_SYSTEM_PROCESSOR arm64)
elseif(arch STREQUAL "aarch64" AND CMAKE_SYSTEM_NAME STREQUAL "Windows")
    set(CMAKE_SYSTEM_PROCESSOR ARM64)
else()
    set(CMAKE_SYSTEM_PROCESSOR ${arch})
endif()

# One small script per tool, as CMake wants a compiler to be one program. Zig keeps its
# cache beside itself, inside the build directory that holds it.
get_filename_component(zig_dir "${BLOCKFALL_ZIG}" DIRECTORY)
set(wrappers "${CMAKE_BINARY_DIR}/zig-tools")
if(CMAKE_BINARY_DIR MATCHES "/CMakeFiles/CMakeScratch/|/CMakeFiles/CMakeTmp")
    # A check's scratch project uses the wrappers of the build it checks for.
    string(REGEX REPLACE "/CMakeFiles/.*" "/zig-tools" wrappers "${CMAKE_BINARY_DIR}")
endif()
foreach(tool c++ cc ar ranlib)
    if(tool STREQUAL "c++" OR tool STREQUAL "cc")
        set(args "${tool} -target ${BLOCKFALL_ZIG_TARGET}")
    else()
        set(args "${tool}")
    endif()
    set(script "#!/bin/sh\nZIG_GLOBAL_CACHE_DIR=\${ZIG_GLOBAL_CACHE_DIR:-${zig_dir}/cache} \\\nZIG_LOCAL_CACHE_DIR=\${ZIG_LOCAL_CACHE_DIR:-${zig_dir}/cache} \\\n    exec \"${BLOCKFALL_ZIG}\" ${args} \"$@\"\n")
    set(path "${wrappers}/zig-${tool}")
    if(EXISTS "${path}")
        file(READ "${path}" old)
    else()
        set(old "")
    endif()
    if(NOT old STREQUAL script)
        file(WRITE "${path}" "${script}")
        execute_process(COMMAND chmod 755 "${path}")
    endif()
endforeach()
set(CMAKE_CXX_COMPILER "${wrappers}/zig-c++")
set(CMAKE_C_COMPILER "${wrappers}/zig-cc")
set(CMAKE_AR "${wrappers}/zig-ar" CACHE FILEPATH "" FORCE)
set(CMAKE_RANLIB "${wrappers}/zig-ranlib" CACHE FILEPATH "" FORCE)

# The target's headers and libraries only: a root of the build's own, so that nothing of
# the build machine's is found for it.
set(CMAKE_FIND_ROOT_PATH "${wrappers}/sysroot")
if(CMAKE_SYSTEM_NAME STREQUAL "Darwin")
    # Zig brings the stubs of libSystem, but not of libiconv, which every macOS has in
    # /usr/lib (iconv is not in its C library): a stub of the library's three functions,
    # so that the program links against it as it does on a Mac.
    set(stub "--- !tapi-tbd\ntbd-version: 4\ntargets: [ x86_64-macos, arm64-macos ]\n")
    string(APPEND stub "install-name: '/usr/lib/libiconv.2.dylib'\ncurrent-version: 7\n")
    string(APPEND stub "compatibility-version: 7\nexports:\n")
    string(APPEND stub "  - targets: [ x86_64-macos, arm64-macos ]\n")
    string(APPEND stub "    symbols: [ _iconv, _iconv_close, _iconv_open ]\n...\n")
    file(WRITE "${wrappers}/sysroot/usr/lib/libiconv.tbd" "${stub}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
