#!/usr/bin/env bash
# Builds the ZIP package of this Windows build tree into a scratch directory
# and inspects it: exactly wib.exe, the manual, the README and the licence,
# all three CR LF text; a 64-bit console program that needs only kernel32,
# msvcrt and ntdll and carries the version and an application manifest; and
# a program that runs (under Wine).
# wib.exe is a DOS program too: its MZ header spans the PE, and what follows
# is the WIB.COM of the build.
#   check_zip.sh BUILD_DIR SOURCE_DIR VERSION CPACK OBJDUMP RUNNER WIB_COM
set -euo pipefail
build=$1
source=$2
version=$3
cpack=$4
objdump=$5
runner=$6
com=$7
SKIP=77  # ctest's SKIP_RETURN_CODE for this test

. "$(dirname "$0")/scratch.sh"
skip_without_groff
make_package ZIP
name="wib-${version}-win64"
zip="$work/out/$name.zip"

# Exactly these files, in one folder named after the package.
unpack_zip "$zip"
expect_unpacked "$(sort <<LIST
./$name
./$name/LICENSE
./$name/README.md
./$name/wib.exe
./$name/wib.txt
LIST
)"
root="$work/root/$name"
# The README and the licence: the sources' text with every line ending in
# CR LF, as Windows text is.
for paper in README.md LICENSE; do
    sed 's/$/\r/' "$source/$paper" | cmp -s - "$root/$paper" || fail "$paper is not the sources' $paper in CR LF"
done

# The manual: ASCII only, every line ending in CR LF, the page's own title.
head -n 1 "$root/wib.txt" | grep -q '^WIB(1) ' || fail "wib.txt does not begin with the page's title"
expect_dos_text "$root" wib.txt

# The program: PE32+ console program, the version inside, and only the
# system DLLs that load neither user32 nor gdi32: with either in the process
# Windows no longer calls its console handler at logoff and shutdown (and
# shell32, which brings them, costs fontconfig and freetype under Wine).
headers=$("$objdump" -p "$root/wib.exe")
grep -qE '^Magic[[:space:]]+020b' <<<"$headers" || fail "wib.exe is not a 64-bit (PE32+) program"
grep -qE '^Subsystem[[:space:]]+00000003' <<<"$headers" || fail "wib.exe is not a console program"
dlls=$(awk '/DLL Name:/ { print $3 }' <<<"$headers" | sort -u)
while IFS= read -r dll; do
    grep -qiE '^(kernel32|msvcrt|ntdll)\.dll$' <<<"$dll" ||
        fail "wib.exe needs $dll, beyond kernel32, msvcrt and ntdll (all it needs: $(echo $dlls))"
done <<<"$dlls"
# The version resource's strings are UTF-16: without their NUL bytes they read
# as ASCII.
tr -d '\0' <"$root/wib.exe" | grep -aq "FileVersion${version}" || fail "wib.exe has no FileVersion $version"

# The application manifest: the resource that Windows reads at the start
# (type RT_MANIFEST, 24, number 1), and in it the systems wib.exe is made
# for, Vista to 10 and 11, long names where the system allows them, and no
# elevation. The run below shows that Wine takes it.
resources=$(sed -n '/The .rsrc Resource Directory section/,/Resources start/p' <<<"$headers")
awk '/Entry: ID: 0x000018/ { found = 1; next }
     found == 1 && /Entry: ID:/ { ok = /Entry: ID: 0x000001,/; found = 2 }
     END { exit !ok }' <<<"$resources" || fail "wib.exe has no manifest resource (RT_MANIFEST, number 1)"
application_manifest=$(LC_ALL=C sed -n '/<assembly xmlns=/,/<\/assembly>/p' "$root/wib.exe")
for system in e2011457-1546-43c5-a5fe-008deee3d3f0 35138b9a-5d96-4fbd-8e2d-a2440225f93a \
    4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 1f676c76-80e1-4239-95bb-83d0f6d0da78 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
    grep -qF "<supportedOS Id=\"{$system}\"/>" <<<"$application_manifest" ||
        fail "wib.exe's manifest does not name system {$system}"
done
grep -qF '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>' \
    <<<"$application_manifest" || fail "wib.exe's manifest does not take long paths"
grep -qF '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>' <<<"$application_manifest" ||
    fail "wib.exe's manifest does not run it as its invoker"

# The DOS program: the header's paragraphs (e_cparhdr) end where WIB.COM
# begins, which runs to the end of the file.
header=$(($(od -An -tu2 -j8 -N2 "$root/wib.exe") * 16))
pe_header=$(od -An -tu4 -j60 -N4 "$root/wib.exe")
((header > pe_header)) || fail "wib.exe's MZ header does not span its PE: no DOS program in it"
tail -c +$((header + 1)) "$root/wib.exe" | cmp -s - "$com" || fail "wib.exe's DOS program is not the build's WIB.COM"

# The packaged program works.
printf 'one\ntwo' | "$runner" "$root/wib.exe" "$work/log" >"$work/stdout" || fail "packaged wib.exe failed"
printf 'one\r\ntwo' | cmp -s - "$work/stdout" || fail "packaged wib.exe: standard output is not the DOS text"
cmp -s "$work/stdout" "$work/log" || fail "packaged wib.exe: the file differs from standard output"

echo "ok: $(basename "$zip"), DLLs: $(echo $dlls)"
