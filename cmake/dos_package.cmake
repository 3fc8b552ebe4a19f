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

include(${CMAKE_CURRENT_LIST_DIR}/manual_text.cmake)
wib_manual_text("${WIB_DOS_PAPERS}/WIB.TXT" wib_dos_manual DOS DOC/WIB)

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
