# The manual as a plain text page for the packages of systems without man.

# wib_manual_text(TEXT TARGET PACKAGE DESTINATION [SECTION...]): renders
# docs/wib.1 into the file TEXT with groff, as part of every build (target
# TARGET), and installs it in DESTINATION; the sections named come first,
# after NAME and SYNOPSIS. Without groff the PACKAGE package goes without
# the manual.
function(wib_manual_text text target package destination)
    string(REPLACE ";" "|" first "${ARGN}")
    find_program(WIB_GROFF groff)
    if(NOT WIB_GROFF)
        message(STATUS "groff not found (Debian package groff-base): the ${package} package goes without the manual")
        return()
    endif()
    add_custom_command(OUTPUT "${text}"
        COMMAND "${CMAKE_COMMAND}" -DGROFF=${WIB_GROFF} -DPAGE=${CMAKE_SOURCE_DIR}/docs/wib.1
                -DTEXT=${text} "-DFIRST=${first}" -P ${CMAKE_SOURCE_DIR}/cmake/render_manual.cmake
        DEPENDS docs/wib.1 cmake/render_manual.cmake
        COMMENT "Rendering the manual as text for the ${package} package"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS "${text}")
    install(FILES "${text}" DESTINATION ${destination})
endfunction()
