# wib for x86-64 Linux, linked statically against musl (Debian package
# musl-tools): one file that runs on any Linux, whatever its C library.
#   cmake --preset static
# g++ takes musl's headers and start files from the options that Debian's
# musl-gcc adds to every gcc call (those after "$@" on its exec line), so
# that this file follows musl-gcc wherever the package puts them. wib calls
# nothing of the C++ library, but its sources include the C++ forms of the
# C headers (<cstring>...), which come from g++'s own libstdc++ headers,
# found ahead of musl's; those ask __GLIBC_PREREQ, which musl lacks: no
# glibc feature is there.
set(CMAKE_CXX_COMPILER g++)
find_program(WIB_MUSL_GCC musl-gcc)
if(WIB_MUSL_GCC)
    file(STRINGS "${WIB_MUSL_GCC}" wib_musl_exec REGEX "^exec .*\"\\$@\"")
    string(REGEX REPLACE "^.*\"\\$@\" *" "" WIB_MUSL_OPTIONS "${wib_musl_exec}")
endif()
if(NOT WIB_MUSL_OPTIONS)
    message(FATAL_ERROR "no musl-gcc whose options could be read (Debian package musl-tools)")
endif()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpversion OUTPUT_VARIABLE WIB_GXX_MAJOR
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(WIB_CXX_HEADERS /usr/include/c++/${WIB_GXX_MAJOR} /usr/include/x86_64-linux-gnu/c++/${WIB_GXX_MAJOR})
set(CMAKE_CXX_FLAGS_INIT "${WIB_MUSL_OPTIONS} '-D__GLIBC_PREREQ(major,minor)=0'")
foreach(folder IN LISTS WIB_CXX_HEADERS)
    string(APPEND CMAKE_CXX_FLAGS_INIT " -isystem ${folder}")
endforeach()
# The link takes the compile flags too, musl-gcc's options with them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# Its package is a tarball for any Linux of its processor.
set(WIB_STATIC ON)
