# What the desktop's menu and the software centres show of the game: the desktop entry, the
# icon (packaging/desktop/) and the AppStream metainfo, whose release is the version that
# project() sets, dated as debian/changelog dates it. The changelog's first entry must be
# for that version: the build stops otherwise.
#   BLOCKFALL_APP_ID    the AppStream ID, which names the metainfo and the desktop entry; its
#                       domain is the placeholder of the maintainer's address (debian/control)
#   BLOCKFALL_METAINFO  the metainfo made, in the build directory
set(BLOCKFALL_APP_ID org.example.blockfall)
set(BLOCKFALL_METAINFO ${CMAKE_BINARY_DIR}/desktop/${BLOCKFALL_APP_ID}.metainfo.xml)

set(changelog ${CMAKE_SOURCE_DIR}/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
file(STRINGS ${changelog} entry REGEX "^[a-z]|^ -- " LIMIT_COUNT 2)
list(GET entry 0 title)
string(REPLACE "." "\\." version "${PROJECT_VERSION}")
if(NOT title MATCHES "^blockfall \\(${version}\\) ")
    message(FATAL_ERROR "debian/changelog begins with `${title}`, but the version is "
        "${PROJECT_VERSION} (CMakeLists.txt): add an entry for it")
endif()
list(GET entry 1 trailer)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(JOIN months "|" month_names)
if(NOT trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9]?[0-9]) (${month_names}) ([0-9][0-9][0-9][0-9]) ")
    message(FATAL_ERROR "debian/changelog: no date in `${trailer}`")
endif()
# YYYY-MM-DD: the day and the month with two digits each (100 + n, without its 1).
math(EXPR day "${CMAKE_MATCH_1} + 100")
list(FIND months ${CMAKE_MATCH_2} month)
math(EXPR month "${month} + 101")
string(SUBSTRING ${day} 1 2 day)
string(SUBSTRING ${month} 1 2 month)
set(BLOCKFALL_RELEASE_DATE ${CMAKE_MATCH_3}-${month}-${day})
configure_file(${CMAKE_SOURCE_DIR}/packaging/desktop/metainfo.xml.in ${BLOCKFALL_METAINFO} @ONLY)
