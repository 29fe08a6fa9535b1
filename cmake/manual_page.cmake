# The manual page as installed and packaged: doc/blockfall.6 with the version filled in,
# the .TH line's source field "blockfall" becoming "blockfall <version>". doc/blockfall.6
# itself stays as it is, so `man -l doc/blockfall.6` and doc/lint work on it unbuilt;
# `doc/lint <page>` lints the one made here.
#   BLOCKFALL_MAN_PAGE  the page made, in the build directory
set(BLOCKFALL_MAN_PAGE ${CMAKE_BINARY_DIR}/doc/blockfall.6)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/doc/blockfall.6)
file(READ ${CMAKE_SOURCE_DIR}/doc/blockfall.6 page)
set(title_line "^\\.TH BLOCKFALL 6 ([^ \n]+) blockfall ")
if(NOT page MATCHES "${title_line}")
    message(FATAL_ERROR "doc/blockfall.6 must begin with `.TH BLOCKFALL 6 <date> blockfall ...`: "
        "the build puts the version after that blockfall")
endif()
string(REGEX REPLACE "${title_line}" ".TH BLOCKFALL 6 \\1 \"blockfall ${PROJECT_VERSION}\" "
    page "${page}")
include(${CMAKE_SOURCE_DIR}/cmake/write_if_changed.cmake)
blockfall_write_if_changed(${BLOCKFALL_MAN_PAGE} "${page}")
