# Build for DOS in real mode with Debian's clang and lld: 32-bit code that
# runs in 16-bit mode (-m16, operand and address prefixes where needed) on a
# 386 or later, linked with the linker script of src/host/dos/runtime/ into
# a flat .COM image of one 64 KiB segment. The dos preset builds this tree as
# a part of its own; see docs/design.md.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(WIB_DOS_TARGET ON)

set(CMAKE_CXX_COMPILER clang++)
# Nothing of the build machine's run-time libraries can run there: the link
# test of CMake's compiler check would fail for want of them.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# No exceptions, no RTTI, no unwind tables and no stack protector: there is
# no run-time for any of them. Position-dependent and static: Debian's
# default PIE needs relocations that 16-bit code cannot have. The first
# three arguments of every call go in registers (-mregparm=3): under DOS
# each push and each load of an argument costs as much as the work of a
# small call. The run-time's assembly follows the convention.
set(CMAKE_CXX_FLAGS_INIT
    "-m16 -march=i386 -mregparm=3 -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-pic -fno-stack-protector -ffunction-sections -fdata-sections")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m16 -fuse-ld=lld -nostdlib -static -Wl,--gc-sections -Wl,--oformat=binary")

