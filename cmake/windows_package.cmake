# The Windows package: cpack --preset windows makes a ZIP of wib.exe, its
# manual as a text page, the README and the licence.
set(WIB_MANUAL_TEXT "${CMAKE_BINARY_DIR}/wib.txt")
find_program(WIB_GROFF groff)
if(WIB_GROFF)
    add_custom_command(OUTPUT "${WIB_MANUAL_TEXT}"
        COMMAND "${CMAKE_COMMAND}" -DGROFF=${WIB_GROFF} -DPAGE=${CMAKE_SOURCE_DIR}/docs/wib.1
                -DTEXT=${WIB_MANUAL_TEXT} -P ${CMAKE_SOURCE_DIR}/cmake/render_manual.cmake
        DEPENDS docs/wib.1 cmake/render_manual.cmake
        COMMENT "Rendering the manual as text for the Windows package"
        VERBATIM)
    add_custom_target(wib_manual_text ALL DEPENDS "${WIB_MANUAL_TEXT}")
    install(FILES "${WIB_MANUAL_TEXT}" DESTINATION .)
else()
    message(STATUS "groff not found (Debian package groff-base): the ZIP package goes without the manual")
endif()

if(TARGET wib)
    install(TARGETS wib RUNTIME DESTINATION .)
endif()
install(FILES README.md LICENSE DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME wib)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VENDOR "the wib developers")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
