# The Windows package, made by the target `package` in the Windows build (`make
# windows-package`): <build>/blockfall-<version>-win64.zip with blockfall.exe and
# README.txt (how to run it, the console it needs, the keys, the licence), the text with
# Windows' line ends. tests/windows/check_zip.py checks what the zip holds.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(bits 64)
else()
    set(bits 32)
endif()
set(BLOCKFALL_ZIP ${CMAKE_BINARY_DIR}/blockfall-${PROJECT_VERSION}-win${bits}.zip)
set(zip_dir ${CMAKE_BINARY_DIR}/windows-package)

# Every line ends in CR LF, those of the licence put in too.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE BLOCKFALL_LICENSE)
string(STRIP "${BLOCKFALL_LICENSE}" BLOCKFALL_LICENSE)
file(READ ${CMAKE_SOURCE_DIR}/packaging/windows/README.txt.in readme)
string(CONFIGURE "${readme}" readme @ONLY)
string(REPLACE "\r\n" "\n" readme "${readme}")
string(REPLACE "\n" "\r\n" readme "${readme}")
file(WRITE ${zip_dir}/README.txt.new "${readme}")
file(COPY_FILE ${zip_dir}/README.txt.new ${zip_dir}/README.txt ONLY_IF_DIFFERENT)
file(REMOVE ${zip_dir}/README.txt.new)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE
    ${CMAKE_SOURCE_DIR}/packaging/windows/README.txt.in)

add_custom_target(package
    COMMAND ${CMAKE_COMMAND} -E rm -f ${BLOCKFALL_ZIP} ${zip_dir}/blockfall.exe
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:blockfall> ${zip_dir}/blockfall.exe
    COMMAND ${CMAKE_COMMAND} -E tar cf ${BLOCKFALL_ZIP} --format=zip blockfall.exe README.txt
    WORKING_DIRECTORY ${zip_dir}
    COMMENT "Making ${BLOCKFALL_ZIP}"
    VERBATIM)
add_dependencies(package blockfall)
