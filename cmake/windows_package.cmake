# The Windows package: cpack --preset windows makes a ZIP of wib.exe, its
# manual as a text page, the README and the licence.
include(${CMAKE_CURRENT_LIST_DIR}/manual_text.cmake)
wib_manual_text("${CMAKE_BINARY_DIR}/wib.txt" wib_manual_text Windows .)

if(TARGET wib)
    install(TARGETS wib RUNTIME DESTINATION .)
endif()
install(FILES README.md LICENSE DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME wib)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VENDOR "the wib developers")
set(CPACK_SYSTEM_NAME win64)
# wib.exe is stripped at its build, before its DOS stub goes in.
set(CPACK_STRIP_FILES OFF)
include(CPack)
