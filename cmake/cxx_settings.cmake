# C++17 without compiler extensions, and the game's assertions kept in every build type:
# they are part of its behaviour. For the game's build and the Windows checks' own.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
# CMake's own NDEBUG goes from its build types' flags; whatever else defines it (the flags
# a user or a distribution gives, a toolchain's) is undone by an option that comes after
# all of them on the command line. A compiler driver that defines it after that still
# meets the sources' own #undef NDEBUG before their <assert.h>.
foreach(config RELEASE RELWITHDEBINFO MINSIZEREL)
    string(REPLACE "-DNDEBUG" "" CMAKE_CXX_FLAGS_${config} "${CMAKE_CXX_FLAGS_${config}}")
    string(REPLACE "/DNDEBUG" "" CMAKE_CXX_FLAGS_${config} "${CMAKE_CXX_FLAGS_${config}}")
endforeach()
if(MSVC)
    add_compile_options(/UNDEBUG)
else()
    add_compile_options(-UNDEBUG)
endif()
