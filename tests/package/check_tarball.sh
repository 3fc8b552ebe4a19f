#!/usr/bin/env bash
# Builds the tarball of a static build tree into a scratch directory and
# inspects it: its name, exactly the program, its manual, README and licence
# under one folder, a program that file(1) calls statically linked, and
# that runs (under the emulator, for another processor).
#   check_tarball.sh TARGET_BUILD_DIR SOURCE_DIR VERSION CPACK [EMULATOR]
set -euo pipefail
build=$1
source=$2
version=$3
cpack=$4
emulator=${5:-}
SKIP=77  # ctest's SKIP_RETURN_CODE for this test

if ! command -v file >/dev/null; then
    echo "skipped: file is not installed (Debian package file)"
    exit "$SKIP"
fi

. "$(dirname "$0")/scratch.sh"
# The processor that the target tree builds for.
processor=$(sed -n 's/^set(CMAKE_SYSTEM_PROCESSOR "\(.*\)")$/\1/p' "$build"/CMakeFiles/*/CMakeSystem.cmake)
make_package TGZ
name="wib-$version-$processor-linux"
tarball="$work/out/$name.tar.gz"
expect_made "$tarball"

mkdir "$work/root"
tar -xzf "$tarball" -C "$work/root" || fail "$name.tar.gz does not unpack"
expect_unpacked "$(sort <<LIST
./$name
./$name/LICENSE
./$name/README.md
./$name/bin
./$name/bin/wib
./$name/share
./$name/share/man
./$name/share/man/man1
./$name/share/man/man1/wib.1
LIST
)"
top="$work/root/$name"
cmp -s "$top/share/man/man1/wib.1" "$source/docs/wib.1" || fail "the manual differs from docs/wib.1"
cmp -s "$top/README.md" "$source/README.md" || fail "README.md differs from the sources"
cmp -s "$top/LICENSE" "$source/LICENSE" || fail "LICENSE differs from the sources"

# Linked statically, stripped, and it runs.
kind=$(file -b "$top/bin/wib")
[[ $kind == *"statically linked"* ]] || fail "bin/wib is not statically linked: $kind"
[[ $kind == *", stripped"* ]] || fail "bin/wib is not stripped: $kind"
run=("$top/bin/wib")
[[ -n $emulator ]] && run=("$emulator" "$top/bin/wib")
printf 'one\ntwo' | "${run[@]}" "$work/log" >"$work/stdout" || fail "packaged wib failed"
printf 'one\r\ntwo' | cmp -s - "$work/stdout" || fail "packaged wib: standard output is not the DOS text"
cmp -s "$work/stdout" "$work/log" || fail "packaged wib: the file differs from standard output"

echo "ok: $name.tar.gz: $(sed "s/, BuildID[^,]*//" <<<"$kind")"
