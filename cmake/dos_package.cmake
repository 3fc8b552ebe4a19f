# The DOS package: cpack --preset dos makes a ZIP in the FreeDOS package
# layout: APPINFO/WIB.LSM (the package's description), BIN/WIB.COM, and
# DOC/WIB/ with the manual as plain CR LF text and the licence.
set(WIB_PACKAGE_MAINTAINER "wib developers <wib@example.org>" CACHE STRING "Maintainer of the DOS package")
string(TIMESTAMP WIB_LSM_DATE "%Y-%m-%d" UTC)
set(WIB_DOS_PAPERS "${CMAKE_BINARY_DIR}/dos-package")

# DOS text: every line ends in CR LF.
configure_file(packaging/dos/WIB.LSM.in "${WIB_DOS_PAPERS}/WIB.LSM.lf" @ONLY)
foreach(paper IN ITEMS "${WIB_DOS_PAPERS}/WIB.LSM.lf:WIB.LSM" "${CMAKE_SOURCE_DIR}/LICENSE:LICENSE.TXT")
    string(REPLACE ":" ";" parts "${paper}")
    list(GET parts 0 from)
    list(GET parts 1 to)
    file(READ "${from}" text)
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE "${WIB_DOS_PAPERS}/${to}" "${text}")
endforeach()

find_program(WIB_GROFF groff)
if(WIB_GROFF)
    set(WIB_DOS_MANUAL "${WIB_DOS_PAPERS}/WIB.TXT")
    add_custom_command(OUTPUT "${WIB_DOS_MANUAL}"
        COMMAND "${CMAKE_COMMAND}" -DGROFF=${WIB_GROFF} -DPAGE=${CMAKE_SOURCE_DIR}/docs/wib.1
                -DTEXT=${WIB_DOS_MANUAL} -P ${CMAKE_SOURCE_DIR}/cmake/render_manual.cmake
        DEPENDS docs/wib.1 cmake/render_manual.cmake
        COMMENT "Rendering the manual as text for the DOS package"
        VERBATIM)
    add_custom_target(wib_dos_manual ALL DEPENDS "${WIB_DOS_MANUAL}")
    install(FILES "${WIB_DOS_MANUAL}" DESTINATION DOC/WIB)
else()
    message(STATUS "groff not found (Debian package groff-base): the DOS package goes without the manual")
endif()

install(FILES "${WIB_DOS_PAPERS}/WIB.LSM" DESTINATION APPINFO)
install(PROGRAMS "${WIB_DOS_COM}" DESTINATION BIN)
install(FILES "${WIB_DOS_PAPERS}/LICENSE.TXT" DESTINATION DOC/WIB)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME wib)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VENDOR "the wib developers")
set(CPACK_SYSTEM_NAME dos)
# The FreeDOS layout starts at the archive's root.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
