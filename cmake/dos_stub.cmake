# wib.exe as a program of DOS too: WIB.COM, built in a real-mode tree of its
# own (build/windows/com), becomes the DOS stub of wib.exe, written in by
# cmake/dos_stub.py after the link. The file is stripped first: a strip
# after it would drop the DOS program, so the package does not strip again.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
include(ExternalProject)
set(WIB_STUB_BINARY_DIR "${CMAKE_BINARY_DIR}/com")
set(WIB_STUB_COM "${WIB_STUB_BINARY_DIR}/WIB.COM")
ExternalProject_Add(wib_stub_com
    SOURCE_DIR "${CMAKE_SOURCE_DIR}"
    BINARY_DIR "${WIB_STUB_BINARY_DIR}"
    # As the dos preset builds it: WIB.COM is the same program there and here.
    CMAKE_ARGS -G Ninja -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/dos-real-mode.cmake
               -DCMAKE_BUILD_TYPE=MinSizeRel -DWIB_WERROR=${WIB_WERROR}
    BUILD_COMMAND ${CMAKE_COMMAND} --build . --target wib
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON
    BUILD_BYPRODUCTS "${WIB_STUB_COM}")
add_dependencies(wib wib_stub_com)
set_property(TARGET wib APPEND PROPERTY LINK_DEPENDS "${WIB_STUB_COM}" ${CMAKE_SOURCE_DIR}/cmake/dos_stub.py)
add_custom_command(TARGET wib POST_BUILD
    COMMAND ${CMAKE_STRIP} $<TARGET_FILE:wib>
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/dos_stub.py $<TARGET_FILE:wib> ${WIB_STUB_COM}
    COMMENT "Writing WIB.COM into wib.exe as its DOS stub"
    VERBATIM)
