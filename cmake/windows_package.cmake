# The Windows packages: cpack --preset windows makes a ZIP of wib.exe, its
# manual as a text page, the README and the licence (all three CR LF text),
# then an MSI of wib.exe, the manual and the licence, and the winget manifest
# of both.
include(${CMAKE_CURRENT_LIST_DIR}/manual_text.cmake)
wib_manual_text("${CMAKE_BINARY_DIR}/wib.txt" wib_manual_text Windows .)

if(TARGET wib)
    install(TARGETS wib RUNTIME DESTINATION .)
endif()
# The README and the licence as Windows text, every line ending in CR LF, as
# the manual's text page is; a change of either configures the tree anew.
set(WIB_WINDOWS_PAPERS "${CMAKE_BINARY_DIR}/windows-package")
foreach(paper IN ITEMS README.md LICENSE)
    file(READ "${CMAKE_SOURCE_DIR}/${paper}" text)
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE "${WIB_WINDOWS_PAPERS}/${paper}" "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${paper}")
    install(FILES "${WIB_WINDOWS_PAPERS}/${paper}" DESTINATION .)
endforeach()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME wib)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VENDOR "the wib developers")
set(CPACK_SYSTEM_NAME win64)

# The MSI and the winget manifest, after the ZIP (cmake/windows_msi.cmake),
# where msitools is installed. The upgrade code is wib's for every version;
# the product code is one of each version, the same at every build of it.
find_program(WIB_WIXL wixl)
find_program(WIB_MSIBUILD msibuild)
set(WIB_RELEASE_URL "https://example.org/wib/releases/download" CACHE STRING
    "Where releases are downloaded from: the winget manifest's installer URLs are URL/vVERSION/PACKAGE")
if(WIB_WIXL AND WIB_MSIBUILD)
    set(CPACK_WIB_WIXL "${WIB_WIXL}")
    set(CPACK_WIB_MSIBUILD "${WIB_MSIBUILD}")
    set(CPACK_WIB_WXS "${CMAKE_SOURCE_DIR}/packaging/windows/wib.wxs")
    set(CPACK_WIB_UPGRADE_CODE 5D3E0C56-8F0A-4F55-9D1E-7F5B7A3C2B11)
    string(UUID CPACK_WIB_PRODUCT_CODE NAMESPACE ${CPACK_WIB_UPGRADE_CODE} NAME "wib ${PROJECT_VERSION}" TYPE SHA1
           UPPER)
    set(CPACK_WIB_RELEASE_URL "${WIB_RELEASE_URL}")
    set(CPACK_WIB_WINGET_ID wib.wib)
    # The newest manifest schema that the community repository's validation
    # takes; the schema folder documents later ones that it still refuses.
    set(CPACK_WIB_WINGET_SCHEMA 1.12.0)
    set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_SOURCE_DIR}/cmake/windows_msi.cmake")
else()
    message(STATUS "wixl or msibuild not found (Debian packages wixl and msitools): the windows package is the ZIP alone")
endif()
# wib.exe is stripped at its build, before its DOS stub goes in.
set(CPACK_STRIP_FILES OFF)
include(CPack)
