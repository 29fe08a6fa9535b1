# blockfall_write_if_changed(PATH CONTENT): writes CONTENT to PATH only where it differs from
# what PATH holds, so that what depends on PATH is not made again for nothing.
function(blockfall_write_if_changed path content)
    if(EXISTS "${path}")
        file(READ "${path}" old)
        if(old STREQUAL content)
            return()
        endif()
    endif()
    file(WRITE "${path}" "${content}")
endfunction()
