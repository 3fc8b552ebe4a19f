# The MSI and the winget manifest, made after the ZIP from the same staged
# files (CPACK_POST_BUILD_SCRIPTS of the windows package): the MSI with wixl
# from packaging/windows/wib.wxs, the manifest from the version and the
# SHA-256 of both packages.
#
# With -P and STAGE, VERSION, PRODUCT_CODE and MSI set (and WIXL, MSIBUILD,
# WXS, UPGRADE_CODE, SUMMARY), it makes an MSI alone: the package test builds
# an older one so.

# wib_make_msi(STAGE VERSION PRODUCT_CODE MSI): the MSI of the files in STAGE.
function(wib_make_msi stage version product_code msi)
    execute_process(
        COMMAND "${WIXL}" -a x64 -D "Version=${version}" -D "ProductCode=${product_code}"
                -D "UpgradeCode=${UPGRADE_CODE}" -D "Summary=${SUMMARY}" -o "${msi}" "${WXS}"
        WORKING_DIRECTORY "${stage}"  # wixl finds the files from there: it takes no absolute names
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "wixl failed (${status}): no ${msi}")
    endif()
    # The command on PATH: wixl knows no Environment element, so the table
    # goes in here, with msibuild of the same package. The folder is put
    # before what the system's PATH held ([~]) at the install and taken out
    # again at the removal; both actions at the places Windows Installer
    # gives them. It holds no program but wib.exe, so it hides no other
    # command; put after PATH's value, Wine's removal leaves the separator.
    # wixl leaves the File table's Version empty too: wib.exe gets the
    # version and language that its resources carry, so that Windows
    # Installer compares it as a versioned file.
    execute_process(
        COMMAND "${MSIBUILD}" "${msi}"
            -q "UPDATE `File` SET `Version` = '${version}', `Language` = '1033' WHERE `File` = 'wib.exe'"
            -q "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)"
            -q "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) VALUES ('PATH', '=-*PATH', '[INSTALLDIR];[~]', 'Program')"
            -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)"
            -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)"
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "msibuild failed (${status}): ${msi} puts nothing on PATH")
    endif()
endfunction()

if(NOT CPACK_TEMPORARY_DIRECTORY)
    wib_make_msi("${STAGE}" "${VERSION}" "${PRODUCT_CODE}" "${MSI}")
    return()
endif()

set(WIXL "${CPACK_WIB_WIXL}")
set(MSIBUILD "${CPACK_WIB_MSIBUILD}")
set(WXS "${CPACK_WIB_WXS}")
set(UPGRADE_CODE "${CPACK_WIB_UPGRADE_CODE}")
set(SUMMARY "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}")
set(version "${CPACK_PACKAGE_VERSION}")
set(name "${CPACK_PACKAGE_FILE_NAME}")
set(out "${CPACK_PACKAGE_DIRECTORY}")
list(GET CPACK_PACKAGE_FILES 0 zip)

set(msi "${out}/${name}.msi")
wib_make_msi("${CPACK_TEMPORARY_DIRECTORY}" "${version}" "${CPACK_WIB_PRODUCT_CODE}" "${msi}")
message(STATUS "- package: ${msi} generated.")

# The winget manifest in its multi-file form: the version, the default
# locale and the installers, as the community repository wants them (in
# manifests/w/wib/wib/VERSION/). Two installers: the MSI, for every user, and
# the ZIP as a portable program, whose command winget puts on PATH itself.
file(SHA256 "${msi}" msi_sha256)
file(SHA256 "${zip}" zip_sha256)
string(TOUPPER "${msi_sha256}" msi_sha256)
string(TOUPPER "${zip_sha256}" zip_sha256)
set(id "${CPACK_WIB_WINGET_ID}")
set(schema "${CPACK_WIB_WINGET_SCHEMA}")
set(url "${CPACK_WIB_RELEASE_URL}/v${version}")
set(manifests "${out}/${name}-winget")
set(head "PackageIdentifier: ${id}\nPackageVersion: ${version}\n")
set(tail "ManifestVersion: ${schema}\n")
file(REMOVE_RECURSE "${manifests}")
file(WRITE "${manifests}/${id}.yaml"
    "# yaml-language-server: $schema=https://aka.ms/winget-manifest.version.${schema}.schema.json\n"
    "${head}DefaultLocale: en-US\nManifestType: version\n${tail}")
file(WRITE "${manifests}/${id}.locale.en-US.yaml"
    "# yaml-language-server: $schema=https://aka.ms/winget-manifest.defaultLocale.${schema}.schema.json\n"
    "${head}PackageLocale: en-US\n"
    "Publisher: ${CPACK_PACKAGE_VENDOR}\n"
    "PackageName: wib\n"
    "License: MIT\n"
    "ShortDescription: ${SUMMARY}\n"
    "Moniker: wib\n"
    "ManifestType: defaultLocale\n${tail}")
string(TOUPPER "${CPACK_WIB_PRODUCT_CODE}" product_code)
string(TOUPPER "${UPGRADE_CODE}" upgrade_code)
file(WRITE "${manifests}/${id}.installer.yaml"
    "# yaml-language-server: $schema=https://aka.ms/winget-manifest.installer.${schema}.schema.json\n"
    "${head}"
    "Commands:\n- wib\n"
    "Installers:\n"
    "- Architecture: x64\n"
    "  InstallerType: msi\n"
    "  Scope: machine\n"
    "  InstallerUrl: ${url}/${name}.msi\n"
    "  InstallerSha256: ${msi_sha256}\n"
    "  ProductCode: '{${product_code}}'\n"
    "  AppsAndFeaturesEntries:\n"
    "  - UpgradeCode: '{${upgrade_code}}'\n"
    "- Architecture: x64\n"
    "  InstallerType: zip\n"
    "  NestedInstallerType: portable\n"
    "  NestedInstallerFiles:\n"
    "  - RelativeFilePath: ${name}\\wib.exe\n"
    "    PortableCommandAlias: wib\n"
    "  InstallerUrl: ${url}/${name}.zip\n"
    "  InstallerSha256: ${zip_sha256}\n"
    "ManifestType: installer\n${tail}")
message(STATUS "- package: ${manifests} generated.")
