# Cross build for 64-bit ARM Linux, linked statically against Debian's
# cross glibc: Debian has no musl for a cross build, and a static glibc
# program needs nothing of the system it runs on. The compiler is clang
# with Debian's arm64 cross libraries and headers (packages
# libstdc++-12-dev-arm64-cross, binutils-aarch64-linux-gnu): Debian's
# g++-aarch64-linux-gnu cannot be installed beside g++-multilib, which the
# DOS build needs. Here the program runs under qemu-user (package
# qemu-user), which the end-to-end tests name as its emulator.
#   cmake --preset aarch64
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(WIB_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${WIB_CROSS_TRIPLET})
# lld links, link-time optimisation included (its archives by llvm-ar,
# package llvm); the cross binutils strip.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -fuse-ld=lld")
set(CMAKE_STRIP ${WIB_CROSS_TRIPLET}-strip)
# Its package is a tarball for any Linux of its processor.
set(WIB_STATIC ON)

set(CMAKE_FIND_ROOT_PATH /usr/${WIB_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
endif()
