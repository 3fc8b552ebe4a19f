#!/usr/bin/env bash
# Builds the DOS package of this build tree into a scratch directory and
# inspects it: the FreeDOS layout (APPINFO/WIB.LSM, BIN/WIB.COM, DOC/WIB/
# with the manual and the licence) and nothing else, every paper DOS text,
# the description naming this version, and the program the build made.
#   check_dos_zip.sh BUILD_DIR SOURCE_DIR VERSION CPACK WIB_COM
set -euo pipefail
build=$1
source=$2
version=$3
cpack=$4
com=$5
SKIP=77  # ctest's SKIP_RETURN_CODE for this test
COM_LIMIT=16384

if ! command -v groff >/dev/null; then
    echo "skipped: groff is not installed (Debian package groff-base), so the package has no manual"
    exit "$SKIP"
fi

. "$(dirname "$0")/scratch.sh"
make_package ZIP
zip="$work/out/wib-${version}-dos.zip"
[[ -f $zip ]] || fail "no $(basename "$zip"); made: $(ls "$work/out")"

mkdir "$work/root"
(cd "$work/root" && cmake -E tar xf "$zip") || fail "$(basename "$zip") does not unpack"
listing=$(cd "$work/root" && find . -mindepth 1 | sort)
expected=$(sort <<LIST
./APPINFO
./APPINFO/WIB.LSM
./BIN
./BIN/WIB.COM
./DOC
./DOC/WIB
./DOC/WIB/LICENSE.TXT
./DOC/WIB/WIB.TXT
LIST
)
if [[ $listing != "$expected" ]]; then
    diff <(echo "$expected") <(echo "$listing") || true
    fail "the package holds other files than expected (- expected, + found)"
fi
root=$work/root

# DOS text: plain ASCII, every line ending in CR LF.
dos_text() {
    local file=$1
    LC_ALL=C grep -q '[^[:print:][:space:]]' "$file" && fail "${file#$root/} holds bytes other than printable ASCII"
    [[ $(tail -c 2 "$file" | od -An -c | tr -d ' ') == '\r\n' ]] || fail "${file#$root/} does not end in CR LF"
    local lines cr_lines
    lines=$(grep -c '' "$file")
    cr_lines=$(grep -c $'\r$' "$file")
    ((lines == cr_lines)) || fail "${file#$root/}: $((lines - cr_lines)) of $lines lines do not end in CR LF"
}
for paper in APPINFO/WIB.LSM DOC/WIB/WIB.TXT DOC/WIB/LICENSE.TXT; do
    dos_text "$root/$paper"
done

lsm=$(tr -d '\r' <"$root/APPINFO/WIB.LSM")
[[ $(head -n 1 <<<"$lsm") == Begin3 && $(tail -n 1 <<<"$lsm") == End ]] || fail "WIB.LSM is not framed by Begin3 and End"
for field in Title Version Entered-date Description Copying-policy; do
    grep -q "^$field: " <<<"$lsm" || fail "WIB.LSM has no $field field"
done
grep -qx "Version: *$version" <<<"$lsm" || fail "WIB.LSM does not give version $version"
grep -q '^WIB(1) ' "$root/DOC/WIB/WIB.TXT" || fail "WIB.TXT does not begin with the page's title"
grep -q '^DOS' "$root/DOC/WIB/WIB.TXT" || fail "WIB.TXT has no DOS section"
tr -d '\r' <"$root/DOC/WIB/LICENSE.TXT" | cmp -s - "$source/LICENSE" || fail "LICENSE.TXT is not the licence"

cmp -s "$root/BIN/WIB.COM" "$com" || fail "BIN/WIB.COM is not the WIB.COM of the build"
size=$(stat -c %s "$root/BIN/WIB.COM")
((size <= COM_LIMIT)) || fail "WIB.COM is $size bytes, more than $COM_LIMIT"

echo "ok: $(basename "$zip"), WIB.COM $size bytes"
