# Makes the Debian package, run by the target `package` (`make package`):
#
#   1. builds the game in a build directory of its own (<build>/package/build), with
#      Debian's compiler flags (dpkg-buildflags) and installed as Debian puts a game:
#      `cmake --install` with the prefix /usr and the game under games/;
#   2. stages it in <build>/package/debian/blockfall: the game stripped, the manual page
#      gzipped, the copyright file (from LICENSE) and the changelog in
#      /usr/share/doc/blockfall; every directory 0755, the game 0755, every other file 0644;
#   3. writes the control file with Debian's own tools: dpkg-shlibdeps works out Depends
#      from the libraries the game is linked with, dpkg-gencontrol fills in the version
#      from the changelog, the architecture and the installed size;
#   4. builds <build>/blockfall_<version>_<arch>.deb with dpkg-deb, every file owned by
#      root:root.
#
# The developer's own build is not installed from: its install record must stay that of a
# real `make install`.
#
# In: BLOCKFALL_SOURCE_DIR, BLOCKFALL_BUILD_DIR, BLOCKFALL_VERSION, BLOCKFALL_MAINTAINER,
#     BLOCKFALL_CXX_COMPILER, BLOCKFALL_GENERATOR, BLOCKFALL_WERROR (from the build)

foreach(tool dpkg dpkg-deb dpkg-shlibdeps dpkg-gencontrol dpkg-buildflags strip gzip)
    string(MAKE_C_IDENTIFIER "${tool}" name)
    find_program(tool_${name} ${tool})
    if(NOT tool_${name})
        message(FATAL_ERROR "package: ${tool} not found; a Debian package is made with Debian's "
            "tools: apt-get install dpkg-dev binutils gzip")
    endif()
endforeach()

set(source "${BLOCKFALL_SOURCE_DIR}")
set(work "${BLOCKFALL_BUILD_DIR}/package")
set(root "${work}/debian/blockfall")

# Runs a command in the package's work directory (or IN another); OUTPUT keeps what it
# printed. Any failure ends the packaging.
function(run)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "OUTPUT;IN" "")
    if(arg_OUTPUT)
        set(capture OUTPUT_VARIABLE out OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
    if(NOT arg_IN)
        set(arg_IN "${work}")
    endif()
    execute_process(COMMAND ${arg_UNPARSED_ARGUMENTS} WORKING_DIRECTORY "${arg_IN}"
        ${capture} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        list(JOIN arg_UNPARSED_ARGUMENTS " " command)
        message(FATAL_ERROR "package: `${command}` failed (${status})")
    endif()
    if(arg_OUTPUT)
        set(${arg_OUTPUT} "${out}" PARENT_SCOPE)
    endif()
endfunction()

file(MAKE_DIRECTORY "${work}/debian")

# The changelog says which version this is; it must be the one the build has.
file(STRINGS "${source}/packaging/debian/changelog" top LIMIT_COUNT 1)
if(NOT top MATCHES "^blockfall \\(${BLOCKFALL_VERSION}\\) ")
    message(FATAL_ERROR "package: packaging/debian/changelog begins with `${top}`, but the "
        "version is ${BLOCKFALL_VERSION} (CMakeLists.txt): add an entry for it")
endif()

# 1. The game, built and installed as the package has it. The make that runs this target
# does not share its jobs with the build below: CMAKE_BUILD_PARALLEL_LEVEL sets those.
set(ENV{MAKEFLAGS} "")
set(ENV{MFLAGS} "")
set(ENV{MAKELEVEL} "")
# (dpkg-buildflags maps the source tree's path out of the debugging information. Every
# hardening Debian has, binding at start-up included: the game needs few symbols.)
if(NOT DEFINED ENV{DEB_BUILD_MAINT_OPTIONS})
    set(ENV{DEB_BUILD_MAINT_OPTIONS} "hardening=+all")
endif()
run(dpkg-buildflags --get CPPFLAGS OUTPUT cppflags IN "${source}")
run(dpkg-buildflags --get CXXFLAGS OUTPUT cxxflags IN "${source}")
run(dpkg-buildflags --get LDFLAGS OUTPUT ldflags IN "${source}")
run(${CMAKE_COMMAND} -S "${source}" -B "${work}/build" -G "${BLOCKFALL_GENERATOR}"
    -DCMAKE_CXX_COMPILER=${BLOCKFALL_CXX_COMPILER}
    -DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=${cppflags} ${cxxflags}"
    "-DCMAKE_EXE_LINKER_FLAGS=${ldflags}"
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_BINDIR=games
    -DBLOCKFALL_WERROR=${BLOCKFALL_WERROR} -DBLOCKFALL_TESTS=OFF -DBLOCKFALL_BENCH=OFF
    -DBLOCKFALL_STDIO= -DBLOCKFALL_SANITIZE=)
run(${CMAKE_COMMAND} --build "${work}/build" --target blockfall)

# 2. The staged tree.
file(REMOVE_RECURSE "${root}")
set(ENV{DESTDIR} "${root}")
run(${CMAKE_COMMAND} --install "${work}/build")
unset(ENV{DESTDIR})
if(NOT EXISTS "${root}/usr/games/blockfall" OR NOT EXISTS "${root}/usr/share/man/man6/blockfall.6")
    message(FATAL_ERROR "package: the install did not put usr/games/blockfall and "
        "usr/share/man/man6/blockfall.6 in ${root}")
endif()
# As dh_strip does: no symbols beyond those needed, no compiler notes.
run(strip --remove-section=.comment --remove-section=.note --strip-unneeded
    "${root}/usr/games/blockfall")
# gzip -n: no name or time stamp in the gzip header.
run(gzip -9nf "${root}/usr/share/man/man6/blockfall.6")

set(doc "${root}/usr/share/doc/blockfall")
file(MAKE_DIRECTORY "${doc}")
# The changelog of a package made by the program's own developers (a "native" package,
# whose version has no Debian revision) is changelog.gz, in Debian's changelog format.
file(READ "${source}/packaging/debian/changelog" changelog)
string(CONFIGURE "${changelog}" changelog @ONLY)
file(WRITE "${work}/debian/changelog" "${changelog}")
file(COPY_FILE "${work}/debian/changelog" "${doc}/changelog")
run(gzip -9nf "${doc}/changelog")

# The copyright file in Debian's machine-readable format, its licence text taken from
# LICENSE: from the permission notice on, each line indented by one space, an empty one
# written as " .".
file(READ "${source}/LICENSE" licence)
string(FIND "${licence}" "Permission is hereby granted" start)
if(start LESS 0)
    message(FATAL_ERROR "package: LICENSE has no permission notice")
endif()
string(SUBSTRING "${licence}" ${start} -1 licence)
string(STRIP "${licence}" licence)
string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REGEX REPLACE "\n" "\n " licence "${licence}")
set(BLOCKFALL_LICENSE_TEXT " ${licence}")
configure_file("${source}/packaging/debian/copyright.in" "${doc}/copyright" @ONLY)

# The usual modes, whatever the umask: directories and the game 0755, other files 0644.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${root}/*")
foreach(entry IN LISTS entries)
    if(IS_DIRECTORY "${entry}" OR entry STREQUAL "${root}/usr/games/blockfall")
        file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
            GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    else()
        file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
endforeach()
file(CHMOD "${root}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# 3. The control file and the checksums.
file(READ "${source}/packaging/debian/control" control)
string(CONFIGURE "${control}" control @ONLY)
file(WRITE "${work}/debian/control" "${control}")
file(REMOVE "${work}/debian/blockfall.substvars" "${work}/debian/files")
# (DEBIAN/ marks the package's root for dpkg-shlibdeps.)
file(MAKE_DIRECTORY "${root}/DEBIAN")
run(dpkg-shlibdeps -Tdebian/blockfall.substvars debian/blockfall/usr/games/blockfall)
run(dpkg-gencontrol -pblockfall -ldebian/changelog -cdebian/control
    -Tdebian/blockfall.substvars -Pdebian/blockfall -fdebian/files)

file(GLOB_RECURSE files RELATIVE "${root}" "${root}/usr/*")
list(SORT files)
set(md5sums "")
foreach(file IN LISTS files)
    file(MD5 "${root}/${file}" sum)
    string(APPEND md5sums "${sum}  ${file}\n")
endforeach()
file(WRITE "${root}/DEBIAN/md5sums" "${md5sums}")
foreach(file control md5sums)
    file(CHMOD "${root}/DEBIAN/${file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
file(CHMOD "${root}/DEBIAN" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# 4. The package.
run(dpkg --print-architecture OUTPUT arch)
set(deb "${BLOCKFALL_BUILD_DIR}/blockfall_${BLOCKFALL_VERSION}_${arch}.deb")
file(REMOVE "${deb}")
run(dpkg-deb --root-owner-group --build "${root}" "${deb}")
message(STATUS "package: ${deb}")
