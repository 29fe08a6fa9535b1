# How the console puts the C stdout stream into its screen buffer (platform/posix/
# stream_route.cpp): with the C library's fopencookie where it has one (glibc, musl), with
# funopen where the C library has that instead (macOS, the BSDs); found at configure time.
#
#   -DBLOCKFALL_STDIO=funopen   the funopen way on glibc too, through libbsd (Debian:
#                               libbsd-dev), so that it is built and tested here
#   -DBLOCKFALL_STDIO=          (the default) the C library's own way
if(WIN32 OR NOT TARGET blockfall_platform)
    return()
endif()

set(BLOCKFALL_STDIO "" CACHE STRING
    "How stdout is routed into the console: empty for the C library's own way, or funopen")
set_property(CACHE BLOCKFALL_STDIO PROPERTY STRINGS "" funopen)

if(BLOCKFALL_STDIO STREQUAL "")
    return()
elseif(NOT BLOCKFALL_STDIO STREQUAL "funopen")
    message(FATAL_ERROR "BLOCKFALL_STDIO is '${BLOCKFALL_STDIO}': it must be empty or funopen")
endif()

include(CheckCXXSymbolExists)
check_cxx_symbol_exists(funopen stdio.h BLOCKFALL_HAVE_FUNOPEN)
if(NOT BLOCKFALL_HAVE_FUNOPEN)
    # A C library without funopen of its own (glibc): libbsd brings one in <bsd/stdio.h>.
    find_path(BLOCKFALL_LIBBSD_INCLUDE_DIR bsd/stdio.h)
    find_library(BLOCKFALL_LIBBSD_LIBRARY bsd)
    if(NOT BLOCKFALL_LIBBSD_INCLUDE_DIR OR NOT BLOCKFALL_LIBBSD_LIBRARY)
        message(FATAL_ERROR "BLOCKFALL_STDIO=funopen: the C library has no funopen, and libbsd "
            "is not there (Debian: libbsd-dev)")
    endif()
    target_include_directories(blockfall_platform PRIVATE ${BLOCKFALL_LIBBSD_INCLUDE_DIR})
    target_link_libraries(blockfall_platform PRIVATE ${BLOCKFALL_LIBBSD_LIBRARY})
    target_compile_definitions(blockfall_platform PRIVATE BLOCKFALL_STDIO_FUNOPEN
        BLOCKFALL_STDIO_LIBBSD)
    message(STATUS "blockfall: stdout routed with funopen, from ${BLOCKFALL_LIBBSD_LIBRARY}")
else()
    target_compile_definitions(blockfall_platform PRIVATE BLOCKFALL_STDIO_FUNOPEN)
    message(STATUS "blockfall: stdout routed with funopen")
endif()
