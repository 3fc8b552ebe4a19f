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

. "$(dirname "$0")/scratch.sh"
skip_without_groff
make_package ZIP
zip="$work/out/wib-${version}-dos.zip"

unpack_zip "$zip"
expect_unpacked "$(sort <<LIST
./APPINFO
./APPINFO/WIB.LSM
./BIN
./BIN/WIB.COM
./DOC
./DOC/WIB
./DOC/WIB/LICENSE.TXT
./DOC/WIB/WIB.TXT
LIST
)"
root=$work/root

# Every paper DOS text.
for paper in APPINFO/WIB.LSM DOC/WIB/WIB.TXT DOC/WIB/LICENSE.TXT; do
    expect_dos_text "$root" "$paper"
done

lsm=$(tr -d '\r' <"$root/APPINFO/WIB.LSM")
[[ $(head -n 1 <<<"$lsm") == Begin3 && $(tail -n 1 <<<"$lsm") == End ]] || fail "WIB.LSM is not framed by Begin3 and End"
for field in Title Version Entered-date Description Maintained-by Copying-policy; do
    grep -q "^$field: " <<<"$lsm" || fail "WIB.LSM has no $field field"
done
grep -qx "Version: *$version" <<<"$lsm" || fail "WIB.LSM does not give version $version"
grep -q '^WIB(1) ' "$root/DOC/WIB/WIB.TXT" || fail "WIB.TXT does not begin with the page's title"
grep -q '^DOS' "$root/DOC/WIB/WIB.TXT" || fail "WIB.TXT has no DOS section"
# A DOS user's own text first: the DOS section, the messages and the
# statuses before the description of every system.
order=$(tr -d '\r' <"$root/DOC/WIB/WIB.TXT" | grep -E '^(DOS|DIAGNOSTICS|EXIT STATUS|DESCRIPTION)$' | tr '\n' ' ')
[[ $order == "DOS DIAGNOSTICS EXIT STATUS DESCRIPTION " ]] || fail "WIB.TXT's sections come in the order: $order"
tr -d '\r' <"$root/DOC/WIB/LICENSE.TXT" | cmp -s - "$source/LICENSE" || fail "LICENSE.TXT is not the licence"

cmp -s "$root/BIN/WIB.COM" "$com" || fail "BIN/WIB.COM is not the WIB.COM of the build"
size=$(stat -c %s "$root/BIN/WIB.COM")
((size <= COM_LIMIT)) || fail "WIB.COM is $size bytes, more than $COM_LIMIT"

echo "ok: $(basename "$zip"), WIB.COM $size bytes"
