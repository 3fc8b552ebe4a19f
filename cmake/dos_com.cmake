# WIB.COM: the stream layer, the command and the program's entry as on every
# system, over the DOS host and its run-time pieces. Included by the top
# CMakeLists.txt in a tree configured with cmake/dos-real-mode.cmake.
set(WIB_DOS_RUNTIME ${CMAKE_CURRENT_SOURCE_DIR}/src/host/dos/runtime)
set(WIB_COM_SIZE_LIMIT 16384)  # bytes on disk

add_library(wib_dos_runtime STATIC
    src/host/dos/runtime/start.cpp
    src/host/dos/runtime/heap.cpp
    src/host/dos/runtime/memory.cpp
    src/host/dos/int21.cpp)
target_include_directories(wib_dos_runtime PUBLIC src)
# The memory functions must not be compiled into calls of themselves.
set_source_files_properties(src/host/dos/runtime/memory.cpp PROPERTIES COMPILE_OPTIONS -ffreestanding)

# Optimised across files at the link, for WIB.COM, its yardstick and the
# floor: every piece passes through small functions of several files (the
# standard streams, the handle's entry, the flush), and under DOS each
# instruction of a call and its return costs as much as one that moves data.
# The run-time stays out: its assembly names symbols that the optimiser
# cannot see used.
add_library(wib_dos_lto INTERFACE)
target_compile_options(wib_dos_lto INTERFACE -flto)
target_link_options(wib_dos_lto INTERFACE -flto)
target_link_libraries(wib_streams PRIVATE wib_dos_lto)
target_link_libraries(wib_command PRIVATE wib_dos_lto)

# The host: DOS's services, built once, and standard input's read-ahead
# window over them, built again for the yardstick that reads one byte per
# system read.
add_library(wib_dos_host STATIC
    src/host/dos/calls.cpp
    src/host/dos/devices.cpp
    src/host/dos/end.cpp
    src/host/dos/names.cpp
    src/host/dos/read_ahead.cpp)
target_link_libraries(wib_dos_host PUBLIC wib_dos_runtime PRIVATE wib_dos_lto)
add_library(wib_dos_window STATIC src/host/read_ahead.cpp)
add_library(wib_dos_window_one_byte STATIC src/host/read_ahead.cpp)
target_compile_definitions(wib_dos_window_one_byte PRIVATE WIB_ONE_BYTE_READS)
foreach(window wib_dos_window wib_dos_window_one_byte)
    target_include_directories(${window} PUBLIC src)
    target_link_libraries(${window} PUBLIC wib_dos_host PRIVATE wib_dos_lto)
endforeach()

# A .COM program of the DOS tree: the sources over the DOS host (the
# window given, wib_dos_window for all but the yardstick) and its run-time,
# linked into a flat image at offset 100h under the name given.
function(wib_dos_program target name window)
    add_executable(${target} ${ARGN})
    # The window's library before the host's, which it calls.
    target_link_libraries(${target} PRIVATE ${window} wib_dos_host wib_dos_runtime)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} SUFFIX .COM LINK_DEPENDS ${WIB_DOS_RUNTIME}/com.ld)
    target_link_options(${target} PRIVATE -Wl,-T,${WIB_DOS_RUNTIME}/com.ld)
endfunction()

wib_dos_program(wib WIB wib_dos_window src/main.cpp)
target_link_libraries(wib PRIVATE wib_command wib_streams wib_dos_lto)
# The map: the tests read from it where the BSS ends, for the memory that
# WIB.COM needs.
target_link_options(wib PRIVATE -Wl,-Map=${CMAKE_CURRENT_BINARY_DIR}/WIB.map)
add_custom_command(TARGET wib POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:wib> -DLIMIT=${WIB_COM_SIZE_LIMIT} -P
            ${CMAKE_CURRENT_SOURCE_DIR}/cmake/check_size.cmake
    VERBATIM)

# The yardstick of the window: WIB.COM with every read of standard input made
# as the stream layer asks it. Not packaged.
wib_dos_program(wib_one_byte_reads WIB1 wib_dos_window_one_byte src/main.cpp)
target_link_libraries(wib_one_byte_reads PRIVATE wib_command wib_streams wib_dos_lto)

# The benchmark's floor: the contract's transfers with nothing of wib.
# Built as WIB.COM is, so that the floor is the least the same build can do.
wib_dos_program(wib_floor FLOOR wib_dos_window bench/dos/floor.cpp)
target_link_libraries(wib_floor PRIVATE wib_dos_lto)

# The benchmark's clock: the BIOS tick count on standard output.
wib_dos_program(wib_ticks TICKS wib_dos_window bench/dos/ticks.cpp)

# The end of a FreeDOS benchmark boot: QEMU's isa-debug-exit port.
wib_dos_program(wib_qemu_exit QEXIT wib_dos_window bench/dos/qemu_exit.cpp)

# A helper of the tests: keystrokes into the BIOS keyboard buffer.
wib_dos_program(wib_keys KEYS wib_dos_window tests/dos/keys.cpp)

# A helper of the tests: Ctrl+C found by DOS during a later read.
wib_dos_program(wib_ctrl_c CTRLC wib_dos_window tests/dos/ctrl_c.cpp)

# A helper of the tests: a disk error met by DOS during a later write.
wib_dos_program(wib_disk_error DISKERR wib_dos_window tests/dos/disk_error.cpp)

# A helper of the tests: what is left of standard input, on standard output.
wib_dos_program(wib_rest REST wib_dos_window tests/dos/rest.cpp)

# A helper of the tests: a program run without one of the standard handles.
wib_dos_program(wib_close CLOSE wib_dos_window tests/dos/close_handle.cpp)

# A helper of the tests: a program run in a block of the size given.
wib_dos_program(wib_low_memory LOW wib_dos_window tests/dos/low_memory.cpp)

# A helper of the tests: the start-up's processor check on flags given.
wib_dos_program(wib_processor_check CPU wib_dos_window tests/dos/processor_check.cpp)

# Not a program: the figures of the heap's most (src/host/dos/runtime/heap.h)
# checked at compile time against the code that asks.
add_library(wib_dos_heap_need OBJECT tests/dos/heap_need.cpp)
target_include_directories(wib_dos_heap_need PRIVATE src)
