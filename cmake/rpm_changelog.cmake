# The RPM's changelog, written into the build tree from Debian's
# (packaging/deb/changelog) in the form of RPM's %changelog: for
# each entry a line with its date, author and version-release, then its
# items.
file(STRINGS "${CMAKE_CURRENT_SOURCE_DIR}/packaging/deb/changelog" wib_debian_lines)
set(wib_rpm_changelog "")
set(wib_items "")
foreach(line IN LISTS wib_debian_lines)
    if(line MATCHES "^wib \\(([^)]+)\\)")
        set(wib_entry_version "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  \\* (.*)$")
        string(APPEND wib_items "- ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^    (.*)$")
        string(APPEND wib_items "  ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^ -- (.+)  ([A-Z][a-z][a-z]), ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
        # Debian's "Tue, 22 Dec 2026 08:00:00 +0000" is RPM's "Tue Dec 22 2026".
        string(APPEND wib_rpm_changelog "* ${CMAKE_MATCH_2} ${CMAKE_MATCH_4} ${CMAKE_MATCH_3} ${CMAKE_MATCH_5} "
               "${CMAKE_MATCH_1} - ${wib_entry_version}-${CPACK_RPM_PACKAGE_RELEASE}\n${wib_items}\n")
        set(wib_items "")
    endif()
endforeach()
if(wib_rpm_changelog STREQUAL "")
    message(FATAL_ERROR "no entry in packaging/deb/changelog")
endif()
file(WRITE "${CPACK_RPM_CHANGELOG_FILE}" "${wib_rpm_changelog}")
