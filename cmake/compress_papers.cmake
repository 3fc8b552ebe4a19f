# Run by CPack between staging the files and building a Debian package or an
# RPM: both keep manual pages (Debian changelogs too) compressed, here at the
# best level and without the name or time stamp of the source (gzip -9n), so
# that the package is reproducible. The generator's list is
# CPACK_WIB_COMPRESSED_FILES (cmake/package_papers.cmake).
find_program(GZIP gzip REQUIRED)
foreach(file IN LISTS CPACK_WIB_COMPRESSED_FILES)
    if(IS_ABSOLUTE "${file}")
        set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${file}")
    else()
        set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${file}")
    endif()
    if(NOT EXISTS "${staged}")
        message(FATAL_ERROR "not staged: ${staged}")
    endif()
    execute_process(COMMAND "${GZIP}" -9nf "${staged}" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip -9n ${staged} failed")
    endif()
endforeach()
