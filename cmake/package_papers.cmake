# Run by cpack for each generator: the package takes the program and its
# manual (component program) and the papers of its own kind (see the install
# rules in CMakeLists.txt).
if(CPACK_GENERATOR STREQUAL "DEB")
    set(papers deb)
    # Debian keeps the manual and the changelog compressed.
    set(CPACK_WIB_COMPRESSED_FILES ${CPACK_WIB_DEB_COMPRESSED})
    set(CPACK_PRE_BUILD_SCRIPTS "${CPACK_WIB_COMPRESS_SCRIPT}")
elseif(CPACK_GENERATOR STREQUAL "RPM")
    set(papers rpm)
    # The manual compressed, as on an RPM system; the changelog is in the
    # package's header.
    set(CPACK_WIB_COMPRESSED_FILES ${CPACK_WIB_RPM_COMPRESSED})
    set(CPACK_PRE_BUILD_SCRIPTS "${CPACK_WIB_COMPRESS_SCRIPT}")
elseif(CPACK_GENERATOR STREQUAL "TGZ")
    set(papers tarball)
else()
    message(FATAL_ERROR "no papers for packages of kind ${CPACK_GENERATOR}")
endif()
set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_WIB_BINARY_DIR};wib;program;/" "${CPACK_WIB_BINARY_DIR};wib;${papers};/")
