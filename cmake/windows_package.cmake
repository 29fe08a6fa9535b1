# The Windows install and package (`make windows-package`, the target `package` of the
# Windows build): <build>/blockfall-<version>-win64.zip, made by CPack from what the install
# puts in place: blockfall.exe, stripped, and README.txt (how to run it, the console it
# needs, the keys, the licence) with Windows' line ends. tests/windows/check_zip.py checks it.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE BLOCKFALL_LICENSE)
string(STRIP "${BLOCKFALL_LICENSE}" BLOCKFALL_LICENSE)
file(READ ${CMAKE_SOURCE_DIR}/packaging/windows/README.txt.in readme)
string(CONFIGURE "${readme}" readme @ONLY)
file(GENERATE OUTPUT windows-package/README.txt CONTENT "${readme}" NEWLINE_STYLE CRLF)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE
    ${CMAKE_SOURCE_DIR}/packaging/windows/README.txt.in)

install(TARGETS blockfall RUNTIME DESTINATION .)
install(FILES ${CMAKE_BINARY_DIR}/windows-package/README.txt DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
