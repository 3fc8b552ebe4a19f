#!/usr/bin/env bash
# Builds the Windows packages of this build tree into a scratch directory,
# checks that the MSI's File table gives wib.exe its version, and plays the
# MSI's life under Wine, in a new Wine prefix of its own: an older build of
# it installed with /qn, the MSI installed over it (the older
# one goes, and cannot come back over it), the installed wib.exe run by its
# name through cmd.exe on a pipe (the install put it on PATH), the MSI
# removed, and nothing of it left: no file, no registry value, PATH as it
# was.
#   check_msi.sh BUILD_DIR SOURCE_DIR VERSION CPACK CMAKE WINE_LOADER WINE_SERVER
set -euo pipefail
build=$(cd "$1" && pwd)
source=$2
version=$3
cpack=$4
cmake_command=$5
loader=$6
server=$7
SKIP=77  # ctest's SKIP_RETURN_CODE for this test

. "$(dirname "$0")/scratch.sh"
skip_without_groff
for tool in wixl msibuild msiinfo; do
    command -v "$tool" >/dev/null || { echo "skipped: no $tool (Debian package msitools), so no MSI"; exit "$SKIP"; }
done
make_package ZIP
name="wib-${version}-win64"
msi="$work/out/$name.msi"
expect_made "$msi"

# wib.exe is a versioned file in the File table, with its resources' version
# and language.
row=$(msiinfo export "$msi" File | tr -d '\r' | awk -F'\t' '$1 == "wib.exe" { print $5 " " $6 }')
[[ $row == "$version 1033" ]] || fail "the File table gives wib.exe version and language '$row', not '$version 1033'"

# The older build: the same files but its manual, under a lower version and
# a product code of its own, made as the package makes its MSI.
unpack_zip "$work/out/$name.zip"
old_stage="$work/old"
cp -r "$work/root/$name" "$old_stage"
echo "the older build's manual" >"$old_stage/wib.txt"
upgrade_code=$(sed -n 's/^set(CPACK_WIB_UPGRADE_CODE "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
"$cmake_command" -DSTAGE="$old_stage" -DVERSION=0.0.1 -DPRODUCT_CODE=9A1C3E5B-0D2F-4B6A-8C7E-1F3A5B7C9D0E \
    -DMSI="$work/old.msi" -DWIXL="$(command -v wixl)" -DMSIBUILD="$(command -v msibuild)" \
    -DWXS="$source/packaging/windows/wib.wxs" -DUPGRADE_CODE="$upgrade_code" -DSUMMARY="older build" \
    -P "$source/cmake/windows_msi.cmake" >"$work/old.log" 2>&1 || { cat "$work/old.log"; fail "the older MSI was not made"; }

# A Wine prefix of the test's own, with a server of its own, gone at the end.
# It is booted anew rather than copied from the build's: a running server
# writes its registry to disk only now and then, so a copy may lack keys.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
stop_wine() {
    "$server" -k 2>/dev/null || true
    restore
}
trap stop_wine EXIT
wine() { "$loader" "$@" </dev/null; }
# Wine's services keep the output of the program that started them open:
# boot with nothing to hold.
"$loader" wineboot -i </dev/null >/dev/null 2>&1 || fail "wineboot could not make a Wine prefix"
drive="$WINEPREFIX/drive_c"
folder="$drive/Program Files/wib"
path_key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
system_path() { wine reg query "$path_key" /v PATH | tr -d '\r' | sed -n 's/^ *PATH *REG_[A-Z_]* *//p'; }
# Everything of the prefix that an install may leave: its files, and the
# registry's lines that name wib (the server writes the registry out when
# it ends).
registry_lines() {
    "$server" -w
    cat "$WINEPREFIX"/*.reg | grep -ci 'wib' || true
}
files() { (cd "$drive" && find . | sort); }
install() {
    local status=0
    wine msiexec /i "$(basename "$1")" /qn >/dev/null 2>&1 || status=$?
    ((status == 0)) || fail "msiexec /i $(basename "$1") /qn gave status $status"
}

path_before=$(system_path)
registry_before=$(registry_lines)
files_before=$(files)

cd "$work"
cp "$msi" "$work/new.msi"
install old.msi
[[ $(cat "$folder/wib.txt") == "the older build's manual" ]] || fail "the older MSI did not install its files"
install new.msi
for file in wib.exe wib.txt; do
    cmp -s "$folder/$file" "$work/root/$name/$file" || fail "Program Files\\wib\\$file is not the package's after the upgrade"
done
sed 's/$/\r/' "$source/LICENSE" | cmp -s - "$folder/LICENSE.txt" ||
    fail "Program Files\\wib\\LICENSE.txt is not the licence in CR LF"
[[ $(ls "$folder" | sort | tr '\n' ' ') == "LICENSE.txt wib.exe wib.txt " ]] || fail "Program Files\\wib holds: $(ls "$folder")"
products=$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s | tr -d '\r' |
           grep -c 'DisplayName *REG_SZ *wib$' || true)
((products == 1)) || fail "$products products named wib are installed after the upgrade, not 1"
path_installed=$(system_path)
[[ $path_installed == "C:\\Program Files\\wib\\;$path_before" ]] ||
    fail "PATH after the upgrade is not the old one and the folder once: $path_installed"

# The older build refuses to go over the newer one.
status=0
wine msiexec /i old.msi /qn >/dev/null 2>&1 || status=$?
((status != 0)) || fail "the older MSI installed over the newer one"
cmp -s "$folder/wib.txt" "$work/root/$name/wib.txt" || fail "the older MSI's refused install changed the files"

# The command by its name, from a new cmd.exe, which gets the system's PATH.
printf 'one\ntwo' | "$loader" cmd /c 'wib C:\wib-log.txt' >"$work/stdout" 2>"$work/stderr" ||
    fail "wib from PATH failed: $(cat "$work/stderr")"
printf 'one\r\ntwo' | cmp -s - "$work/stdout" || fail "the installed wib: standard output is not the DOS text"
cmp -s "$work/stdout" "$drive/wib-log.txt" || fail "the installed wib: the file differs from standard output"
rm "$drive/wib-log.txt"

status=0
wine msiexec /x new.msi /qn >/dev/null 2>&1 || status=$?
((status == 0)) || fail "msiexec /x gave status $status"
[[ ! -e $folder ]] || fail "Program Files\\wib is left after the removal: $(ls "$folder")"
path_after=$(system_path)
[[ $path_after == "$path_before" ]] || fail "PATH after the removal: $path_after"
[[ $(registry_lines) == "$registry_before" ]] || fail "the registry names wib after the removal"
# C:\windows\Installer, the system's own cache of packages, which every
# Windows has and Wine makes at the first install, may stay, empty.
left=$({ diff <(echo "$files_before") <(files) || true; } | sed -n 's/^> //p' | grep -vx './windows/Installer' || true)
[[ -z $left ]] || fail "files left after the removal: $left"

echo "ok: $(basename "$msi") over wib 0.0.1, run from PATH, removed without a trace"
