# The target `package` (`make package`, `make windows-package`): the game as a player gets
# it, version ${PROJECT_VERSION}.
#   POSIX:   <build>/blockfall_<version>_<arch>.deb, a Debian package (deb_package.cmake)
#   Windows: <build>/blockfall-<version>-win64.zip, blockfall.exe with README.txt
#            (windows_package.cmake)
set(BLOCKFALL_MAINTAINER "The blockfall developers <blockfall@example.org>" CACHE STRING
    "The packages' maintainer, as Debian writes one: a name and an address")

if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/windows_package.cmake)
    return()
endif()

add_custom_target(package
    COMMAND ${CMAKE_COMMAND}
        -DBLOCKFALL_SOURCE_DIR=${CMAKE_SOURCE_DIR}
        -DBLOCKFALL_BUILD_DIR=${CMAKE_BINARY_DIR}
        -DBLOCKFALL_VERSION=${PROJECT_VERSION}
        -DBLOCKFALL_MAINTAINER=${BLOCKFALL_MAINTAINER}
        -DBLOCKFALL_CXX_COMPILER=${CMAKE_CXX_COMPILER}
        -DBLOCKFALL_GENERATOR=${CMAKE_GENERATOR}
        -DBLOCKFALL_WERROR=${BLOCKFALL_WERROR}
        -P ${CMAKE_CURRENT_LIST_DIR}/deb_package.cmake
    COMMENT "Making the Debian package"
    USES_TERMINAL VERBATIM)
