# What the system offers the console (platform/posix), found here at configure time and
# never guessed from the system's name. Each difference has a fallback, and
# -DBLOCKFALL_FALLBACKS=ON takes every fallback that this machine can build, whatever it
# has, so that the ways other systems go are tested here:
#
# | what                          | where it is found                 | the fallback               |
# |-------------------------------|-----------------------------------|----------------------------|
# | stdout routed into the buffer | fopencookie (glibc, musl), funopen | a pipe on descriptors 1 and |
# |                               | (macOS, BSDs), stdout assignable  | 2, drained at every look   |
# | epoll, epoll_pwait2           | Linux (glibc 2.35 for pwait2)     | epoll_pwait, then pselect  |
# | clock_nanosleep               | Linux, the BSDs                   | nanosleep                  |
# | prctl's timer slack           | Linux                             | the system's slack         |
# | SI_KERNEL                     | Linux, FreeBSD                    | any stop not sent by kill  |
# | newlocale in <locale.h>       | glibc, musl, the BSDs             | <xlocale.h> (macOS); else  |
# |                               |                                   | the locale's name          |
# | iconv                         | the C library (glibc, musl)       | libiconv (macOS, OpenBSD); |
# |                               |                                   | else the code page's       |
# |                               |                                   | stand-ins                  |
# | terminfo                      | libtinfo or ncurses, with tiparm  | tparm (macOS's ncurses     |
# |                               |                                   | 5.7); without a library,   |
# |                               |                                   | the database read by the   |
# |                               |                                   | console itself             |
#
#   -DBLOCKFALL_STDIO=funopen   the funopen way on glibc too, through libbsd (Debian:
#                               libbsd-dev); =pipe the pipe; empty (the default): the C
#                               library's own way where it has one, else the pipe
#   -DBLOCKFALL_TERMINFO=OFF    no terminfo at all: every terminal gets ANSI sequences
include(CheckCXXSymbolExists)
include(CheckCXXSourceCompiles)

option(BLOCKFALL_FALLBACKS "Take every fallback for what other systems lack, whatever this one has" OFF)
set(BLOCKFALL_STDIO "" CACHE STRING
    "How stdout is routed into the console: empty for the C library's own way, funopen or pipe")
set_property(CACHE BLOCKFALL_STDIO PROPERTY STRINGS "" funopen pipe)
option(BLOCKFALL_TERMINFO "Describe the terminal by its terminfo entry (TERM)" ON)

set(found "")  # what the console is built with, said once at the end
function(blockfall_define)
    target_compile_definitions(blockfall_platform ${ARGN})
endfunction()

set(CMAKE_REQUIRED_DEFINITIONS -D_GNU_SOURCE)
set(CMAKE_REQUIRED_QUIET ON)

# --- the waits -----------------------------------------------------------------------
check_cxx_symbol_exists(epoll_create1 sys/epoll.h BLOCKFALL_HAVE_EPOLL_CREATE1)
check_cxx_symbol_exists(epoll_pwait sys/epoll.h BLOCKFALL_HAVE_EPOLL_PWAIT)
check_cxx_symbol_exists(epoll_pwait2 sys/epoll.h BLOCKFALL_HAVE_EPOLL_PWAIT2)
check_cxx_symbol_exists(clock_nanosleep time.h BLOCKFALL_HAVE_CLOCK_NANOSLEEP)
if(BLOCKFALL_HAVE_EPOLL_CREATE1 AND BLOCKFALL_HAVE_EPOLL_PWAIT AND NOT BLOCKFALL_FALLBACKS)
    # Public: the key reader's tests know which waits to expect.
    blockfall_define(PUBLIC BLOCKFALL_HAVE_EPOLL)
    if(BLOCKFALL_HAVE_EPOLL_PWAIT2)
        blockfall_define(PUBLIC BLOCKFALL_HAVE_EPOLL_PWAIT2)
        set(waits "epoll_pwait2, epoll_pwait, pselect")
    else()
        set(waits "epoll_pwait, pselect")
    endif()
else()
    set(waits "pselect")
endif()
list(APPEND found "waits by ${waits}")
if(BLOCKFALL_HAVE_CLOCK_NANOSLEEP AND NOT BLOCKFALL_FALLBACKS)
    blockfall_define(PRIVATE BLOCKFALL_HAVE_CLOCK_NANOSLEEP)
endif()

# --- signals and the timer -----------------------------------------------------------
check_cxx_symbol_exists(prctl sys/prctl.h BLOCKFALL_HAVE_PRCTL)
check_cxx_symbol_exists(PR_SET_TIMERSLACK sys/prctl.h BLOCKFALL_HAVE_PR_SET_TIMERSLACK)
if(BLOCKFALL_HAVE_PRCTL AND BLOCKFALL_HAVE_PR_SET_TIMERSLACK AND NOT BLOCKFALL_FALLBACKS)
    blockfall_define(PRIVATE BLOCKFALL_HAVE_TIMERSLACK)
    list(APPEND found "timer slack set")
endif()
check_cxx_symbol_exists(SI_KERNEL signal.h BLOCKFALL_HAVE_SI_KERNEL)
if(BLOCKFALL_HAVE_SI_KERNEL AND NOT BLOCKFALL_FALLBACKS)
    blockfall_define(PRIVATE BLOCKFALL_HAVE_SI_KERNEL)
    list(APPEND found "SI_KERNEL")
endif()

# --- the locale and the code page --------------------------------------------------------
set(newlocale_test "
    #include <locale.h>
    #include <langinfo.h>
    @extra@
    int main() {
        locale_t l = newlocale(LC_CTYPE_MASK, \"\", static_cast<locale_t>(0));
        const char* codeset = nl_langinfo_l(CODESET, l);
        freelocale(l);
        return codeset != nullptr;
    }")
string(REPLACE "@extra@" "" source "${newlocale_test}")
check_cxx_source_compiles("${source}" BLOCKFALL_HAVE_NEWLOCALE)
if(BLOCKFALL_HAVE_NEWLOCALE)
    blockfall_define(PRIVATE BLOCKFALL_HAVE_NEWLOCALE)
else()
    string(REPLACE "@extra@" "#include <xlocale.h>" source "${newlocale_test}")
    check_cxx_source_compiles("${source}" BLOCKFALL_HAVE_XLOCALE)
    if(BLOCKFALL_HAVE_XLOCALE)
        blockfall_define(PRIVATE BLOCKFALL_HAVE_NEWLOCALE BLOCKFALL_HAVE_XLOCALE)
        list(APPEND found "newlocale from <xlocale.h>")
    else()
        list(APPEND found "the locale by its name (no newlocale)")
    endif()
endif()

set(iconv_test "
    #include <iconv.h>
    int main() {
        iconv_t cd = iconv_open(\"UTF-8\", \"BIG5\");
        return cd != reinterpret_cast<iconv_t>(-1) && iconv_close(cd) == 0;
    }")
check_cxx_source_compiles("${iconv_test}" BLOCKFALL_HAVE_ICONV_IN_LIBC)
if(BLOCKFALL_HAVE_ICONV_IN_LIBC)
    blockfall_define(PUBLIC BLOCKFALL_HAVE_ICONV)
else()
    find_library(BLOCKFALL_ICONV_LIBRARY iconv)
    if(BLOCKFALL_ICONV_LIBRARY)
        set(CMAKE_REQUIRED_LIBRARIES ${BLOCKFALL_ICONV_LIBRARY})
        check_cxx_source_compiles("${iconv_test}" BLOCKFALL_HAVE_LIBICONV)
        unset(CMAKE_REQUIRED_LIBRARIES)
    endif()
    if(BLOCKFALL_HAVE_LIBICONV)
        blockfall_define(PUBLIC BLOCKFALL_HAVE_ICONV)
        target_link_libraries(blockfall_platform PUBLIC ${BLOCKFALL_ICONV_LIBRARY})
        list(APPEND found "iconv from ${BLOCKFALL_ICONV_LIBRARY}")
    else()
        list(APPEND found "no iconv: two-byte characters shown by their stand-ins")
    endif()
endif()

# --- standard output into the screen buffer ------------------------------------------------
check_cxx_symbol_exists(fopencookie stdio.h BLOCKFALL_HAVE_FOPENCOOKIE)
check_cxx_symbol_exists(funopen stdio.h BLOCKFALL_HAVE_FUNOPEN)
check_cxx_source_compiles("
    #include <stdio.h>
    int main() { FILE* f = stdout; stdout = f; return 0; }" BLOCKFALL_HAVE_ASSIGNABLE_STDOUT)
check_cxx_symbol_exists(F_SETPIPE_SZ fcntl.h BLOCKFALL_HAVE_F_SETPIPE_SZ)
if(BLOCKFALL_HAVE_F_SETPIPE_SZ)
    blockfall_define(PRIVATE BLOCKFALL_HAVE_F_SETPIPE_SZ)
endif()
set(route "${BLOCKFALL_STDIO}")
if(BLOCKFALL_FALLBACKS)
    set(route pipe)
elseif(route STREQUAL "")
    if(BLOCKFALL_HAVE_ASSIGNABLE_STDOUT AND BLOCKFALL_HAVE_FOPENCOOKIE)
        set(route fopencookie)
    elseif(BLOCKFALL_HAVE_ASSIGNABLE_STDOUT AND BLOCKFALL_HAVE_FUNOPEN)
        set(route funopen)
    else()
        set(route pipe)
    endif()
endif()
if(route STREQUAL "fopencookie")
    blockfall_define(PUBLIC BLOCKFALL_STDIO_COOKIE BLOCKFALL_STDIO_FOPENCOOKIE)
elseif(route STREQUAL "funopen")
    if(NOT BLOCKFALL_HAVE_ASSIGNABLE_STDOUT)
        message(FATAL_ERROR "BLOCKFALL_STDIO=funopen: this C library's stdout can't be assigned")
    endif()
    if(NOT BLOCKFALL_HAVE_FUNOPEN)
        # A C library without funopen of its own (glibc): libbsd brings one in <bsd/stdio.h>.
        find_path(BLOCKFALL_LIBBSD_INCLUDE_DIR bsd/stdio.h)
        find_library(BLOCKFALL_LIBBSD_LIBRARY bsd)
        if(NOT BLOCKFALL_LIBBSD_INCLUDE_DIR OR NOT BLOCKFALL_LIBBSD_LIBRARY)
            message(FATAL_ERROR "BLOCKFALL_STDIO=funopen: the C library has no funopen, and "
                "libbsd is not there (Debian: libbsd-dev)")
        endif()
        target_include_directories(blockfall_platform PRIVATE ${BLOCKFALL_LIBBSD_INCLUDE_DIR})
        target_link_libraries(blockfall_platform PRIVATE ${BLOCKFALL_LIBBSD_LIBRARY})
        blockfall_define(PRIVATE BLOCKFALL_STDIO_LIBBSD)
        set(route "funopen, from ${BLOCKFALL_LIBBSD_LIBRARY}")
    endif()
    blockfall_define(PUBLIC BLOCKFALL_STDIO_COOKIE BLOCKFALL_STDIO_FUNOPEN)
elseif(route STREQUAL "pipe")
    blockfall_define(PUBLIC BLOCKFALL_STDIO_PIPE)
else()
    message(FATAL_ERROR "BLOCKFALL_STDIO is '${BLOCKFALL_STDIO}': it must be empty, funopen or pipe")
endif()
list(APPEND found "stdout routed by ${route}")

# --- terminfo --------------------------------------------------------------------------
# The terminal's control sequences come from the terminfo database: through the system's
# terminal library where there is one (it knows where and how its system keeps the
# database), else read by the console itself (posix/terminfo_database.cpp). Of the library
# only the run-time part is needed (libtinfo.so.6 is on every Debian and Ubuntu machine;
# bash needs it), not its development files: the few functions called are declared in
# terminfo_library.cpp. Its tiparm came with ncurses 5.9; before it (macOS's 5.7), tparm.
unset(BLOCKFALL_TERMINFO_LIBRARY_USABLE)
if(BLOCKFALL_TERMINFO)
    find_library(BLOCKFALL_TERMINFO_LIBRARY
        NAMES tinfo libtinfo.so.6 ncursesw libncursesw.so.6 ncurses libncurses.so.6
              libtinfo.so.5 libncurses.so.5
        DOC "The terminal library with the terminfo functions (libtinfo or ncurses)")
endif()
if(BLOCKFALL_TERMINFO AND BLOCKFALL_TERMINFO_LIBRARY)
    set(CMAKE_REQUIRED_LIBRARIES ${BLOCKFALL_TERMINFO_LIBRARY})
    check_cxx_source_compiles("
        extern \"C\" int setupterm(const char*, int, int*);
        extern \"C\" char* tigetstr(const char*);
        extern \"C\" int tigetnum(const char*);
        extern \"C\" int tigetflag(const char*);
        extern \"C\" void* set_curterm(void*);
        extern \"C\" int del_curterm(void*);
        int main() {
            return setupterm(nullptr, 1, nullptr) + tigetnum(\"colors\") + tigetflag(\"am\") +
                (tigetstr(\"cup\") != nullptr) + del_curterm(set_curterm(nullptr));
        }" BLOCKFALL_TERMINFO_LIBRARY_USABLE)
    check_cxx_source_compiles("
        extern \"C\" char* tiparm(const char*, ...);
        int main() { return tiparm(\"%p1%d\", 1) != nullptr; }" BLOCKFALL_HAVE_TIPARM)
    unset(CMAKE_REQUIRED_LIBRARIES)
endif()
if(BLOCKFALL_HAVE_TIPARM AND NOT BLOCKFALL_FALLBACKS)
    set(formats tiparm)
else()
    set(formats tparm)
endif()
if(NOT BLOCKFALL_TERMINFO)
    list(APPEND found "no terminfo (BLOCKFALL_TERMINFO=OFF): ANSI sequences for every TERM but dumb")
elseif(BLOCKFALL_TERMINFO_LIBRARY_USABLE AND NOT BLOCKFALL_FALLBACKS)
    target_sources(blockfall_platform PRIVATE posix/terminfo_library.cpp)
    target_link_libraries(blockfall_platform PRIVATE ${BLOCKFALL_TERMINFO_LIBRARY})
    blockfall_define(PRIVATE BLOCKFALL_TERMINFO BLOCKFALL_TERMINFO_FROM_LIBRARY)
    if(formats STREQUAL "tiparm")
        blockfall_define(PRIVATE BLOCKFALL_HAVE_TIPARM)
    endif()
    list(APPEND found "terminfo from ${BLOCKFALL_TERMINFO_LIBRARY} (${formats})")
else()
    blockfall_define(PRIVATE BLOCKFALL_TERMINFO)
    list(APPEND found "terminfo read from the database by the console itself")
endif()
# The library's reading for the tests that hold the console's own against it: the game's
# own where it uses the library, else a library of its own (so with the fallbacks taken, the
# tests compare the console's reading with the library's tparm).
if(BLOCKFALL_TERMINFO AND BLOCKFALL_TERMINFO_LIBRARY_USABLE)
    if(BLOCKFALL_FALLBACKS OR NOT BLOCKFALL_TERMINFO_LIBRARY_USABLE)
        add_library(blockfall_terminfo_library STATIC posix/terminfo_library.cpp)
        target_link_libraries(blockfall_terminfo_library PUBLIC blockfall_platform
            PRIVATE ${BLOCKFALL_TERMINFO_LIBRARY})
        if(formats STREQUAL "tiparm")
            target_compile_definitions(blockfall_terminfo_library PRIVATE BLOCKFALL_HAVE_TIPARM)
        endif()
    else()
        add_library(blockfall_terminfo_library INTERFACE)
        target_link_libraries(blockfall_terminfo_library INTERFACE blockfall_platform)
    endif()
endif()

unset(CMAKE_REQUIRED_DEFINITIONS)
unset(CMAKE_REQUIRED_QUIET)
if(BLOCKFALL_FALLBACKS)
    list(PREPEND found "every fallback taken (BLOCKFALL_FALLBACKS)")
endif()
string(REPLACE ";" "; " found "${found}")
message(STATUS "blockfall: the console: ${found}")
