# The DOS package: cpack --preset dos makes a ZIP in the FreeDOS package
# layout: APPINFO/WIB.LSM (the package's description), BIN/WIB.COM, and
# DOC/WIB/ with the manual as plain CR LF text and the licence.
# The description's fields come from the project's own records: the
# maintainer is the upstream contact of the Debian copyright file, the
# primary site the project's home page (project(... HOMEPAGE_URL)), a line
# that is left out where the project names none.
file(STRINGS "${CMAKE_SOURCE_DIR}/packaging/deb/copyright" wib_contact REGEX "^Upstream-Contact: " LIMIT_COUNT 1)
string(REGEX REPLACE "^Upstream-Contact: *" "" wib_contact "${wib_contact}")
set(WIB_PACKAGE_MAINTAINER "${wib_contact}" CACHE STRING "Maintainer of the DOS package")
set(WIB_PRIMARY_SITE "${PROJECT_HOMEPAGE_URL}" CACHE STRING "Where the DOS package is published")
set(WIB_LSM_PRIMARY_SITE "")
if(WIB_PRIMARY_SITE)
    set(WIB_LSM_PRIMARY_SITE "Primary-site:   ${WIB_PRIMARY_SITE}\n")
endif()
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
# A DOS user reads the DOS section, the messages and the statuses first.
wib_manual_text("${WIB_DOS_PAPERS}/WIB.TXT" wib_dos_manual DOS DOC/WIB DOS DIAGNOSTICS "EXIT STATUS")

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
