# Run by CPack between staging the files and building the package: Debian
# keeps manual pages compressed, at the best level and without the name or
# time stamp of the source (gzip -9n), so that the package is reproducible.
if(IS_ABSOLUTE "${CPACK_WIB_MAN_PAGE}")
    set(page "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_WIB_MAN_PAGE}")
else()
    set(page "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_WIB_MAN_PAGE}")
endif()
if(NOT EXISTS "${page}")
    message(FATAL_ERROR "manual page not staged: ${page}")
endif()
find_program(GZIP gzip REQUIRED)
execute_process(COMMAND "${GZIP}" -9nf "${page}" RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "gzip -9n ${page} failed")
endif()
