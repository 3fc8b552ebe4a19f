# Cross build for 64-bit Windows with Debian's MinGW-w64 (the posix thread
# flavour: GoogleTest needs std::condition_variable, which the win32 flavour
# lacks). Programs built here run under Wine through wine-run, which the top
# CMakeLists.txt writes into the build tree.
#   cmake --preset windows
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(WIB_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${WIB_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${WIB_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${WIB_MINGW_TRIPLET}-windres)

# Libraries and headers come from the MinGW sysroot only; programs (groff,
# the Wine tools) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${WIB_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs and test discovery run through the build tree's Wine wrapper.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/wine-run")
endif()
