# `make uninstall`: removes the files the last install from this build put in place (CMake's
# install_manifest.txt lists them, under the DESTDIR that install_record.cmake noted), then
# the directories that install had to create, if they are empty. Nothing else is touched:
# directories that were there before stay, and so does anything someone else has put into
# the created ones.
#
#   cmake -DBLOCKFALL_BUILD_DIR=<build directory> -P uninstall.cmake

if(NOT BLOCKFALL_BUILD_DIR)
    message(FATAL_ERROR "uninstall: BLOCKFALL_BUILD_DIR is not set")
endif()
set(manifest "${BLOCKFALL_BUILD_DIR}/install_manifest.txt")
set(record "${BLOCKFALL_BUILD_DIR}/install_record.cmake")

if(NOT EXISTS "${manifest}")
    message(STATUS "Nothing to uninstall: ${manifest} does not exist")
    return()
endif()
if(NOT EXISTS "${record}")
    # Without the record the DESTDIR of that install is unknown: guessing could remove
    # files that some other install put in place.
    message(FATAL_ERROR "uninstall: ${record} is missing; cannot tell where the files of "
        "${manifest} were installed")
endif()
include("${record}")

file(STRINGS "${manifest}" files)
set(failed "")
foreach(file IN LISTS files)
    set(file "${BLOCKFALL_INSTALLED_DESTDIR}${file}")
    if(EXISTS "${file}" OR IS_SYMLINK "${file}")
        message(STATUS "Removing: ${file}")
        file(REMOVE "${file}")
        if(EXISTS "${file}" OR IS_SYMLINK "${file}")
            list(APPEND failed "${file}")
        endif()
    else()
        message(STATUS "Already gone: ${file}")
    endif()
endforeach()
if(failed)
    list(JOIN failed "\n  " failed)
    message(FATAL_ERROR "uninstall: could not remove\n  ${failed}")
endif()

# A directory can only go once its subdirectories have gone: sweep until nothing changes.
set(removed_one TRUE)
while(removed_one)
    set(removed_one FALSE)
    foreach(dir IN LISTS BLOCKFALL_CREATED_DIRS)
        if(IS_DIRECTORY "${dir}" AND NOT IS_SYMLINK "${dir}")
            file(GLOB entries LIST_DIRECTORIES true "${dir}/*")
            if(NOT entries)
                message(STATUS "Removing directory: ${dir}")
                file(REMOVE_RECURSE "${dir}")
                if(NOT IS_DIRECTORY "${dir}")
                    set(removed_one TRUE)
                endif()
            endif()
        endif()
    endforeach()
endwhile()

file(REMOVE "${manifest}" "${record}")
