# Runs at install time, before anything is copied, and keeps in the build directory what
# `make uninstall` needs besides CMake's install_manifest.txt:
#   - the DESTDIR of this install: the manifest lists the files without it;
#   - the destination directories (and parents) that do not exist yet, so that uninstalling
#     removes exactly the directories this install created and leaves every other one alone.
# It then creates those directories itself, mode 0755 whatever the installer's umask (a root
# umask of 077 would otherwise hide the manual page from everybody else).
#
# In:  BLOCKFALL_BUILD_DIR     the build directory
#      BLOCKFALL_INSTALL_DIRS  the destinations, relative to the prefix or absolute
#      CMAKE_INSTALL_PREFIX, $ENV{DESTDIR}  as this install sees them

set(record "${BLOCKFALL_BUILD_DIR}/install_record.cmake")

# Directories created by an earlier install from this build stay on the record: installing
# twice and uninstalling once still leaves no trace.
set(BLOCKFALL_CREATED_DIRS "")
if(EXISTS "${record}")
    include("${record}")
endif()
set(created "${BLOCKFALL_CREATED_DIRS}")

set(to_create "")
foreach(dir IN LISTS BLOCKFALL_INSTALL_DIRS)
    if(NOT IS_ABSOLUTE "${dir}")
        set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
    endif()
    get_filename_component(dir "$ENV{DESTDIR}${dir}" ABSOLUTE)
    string(REGEX REPLACE "(.)/+$" "\\1" dir "${dir}")
    set(missing "")
    while(NOT IS_DIRECTORY "${dir}")
        list(PREPEND missing "${dir}")
        get_filename_component(parent "${dir}" DIRECTORY)
        if(parent STREQUAL "" OR parent STREQUAL dir)
            break()
        endif()
        set(dir "${parent}")
    endwhile()
    list(APPEND to_create ${missing}) # outermost first
endforeach()
list(REMOVE_DUPLICATES to_create)
list(APPEND created ${to_create})
list(REMOVE_DUPLICATES created)

file(WRITE "${record}"
    "# Written by the last install from this build; read by `make uninstall`.\n"
    "set(BLOCKFALL_INSTALLED_DESTDIR [==[$ENV{DESTDIR}]==])\n"
    "set(BLOCKFALL_CREATED_DIRS [==[${created}]==])\n")

foreach(dir IN LISTS to_create)
    file(MAKE_DIRECTORY "${dir}")
    execute_process(COMMAND chmod 0755 "${dir}" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "install: could not make ${dir} readable by everyone")
    endif()
endforeach()
