#!/usr/bin/env bash
# Builds the ZIP package of this Windows build tree into a scratch directory
# and inspects it: exactly wib.exe, the manual as CR LF text, the README and
# the licence; a 64-bit console program that needs only kernel32, msvcrt and
# ntdll and carries the version; and a program that runs (under Wine).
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
cmp -s "$root/README.md" "$source/README.md" || fail "README.md differs from the sources"
cmp -s "$root/LICENSE" "$source/LICENSE" || fail "LICENSE differs from the sources"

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
