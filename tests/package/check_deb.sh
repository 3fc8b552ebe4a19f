#!/usr/bin/env bash
# Builds the Debian package of this build tree into a scratch directory and
# inspects it: the right name and fields, exactly the program and its
# compressed manual, its licence and changelog, owned by root, a program that
# runs, and no lintian error or warning where lintian is installed.
#   check_deb.sh BUILD_DIR SOURCE_DIR VERSION CPACK
set -euo pipefail
build=$1
source=$2
version=$3
cpack=$4
SKIP=77               # ctest's SKIP_RETURN_CODE for this test
DESCRIPTION_WIDTH=80  # Debian's longest description line

for tool in dpkg dpkg-deb dpkg-shlibdeps gzip od; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is not installed (Debian packages dpkg-dev, gzip, coreutils)"
        exit "$SKIP"
    fi
done

. "$(dirname "$0")/scratch.sh"
make_package DEB
arch=$(dpkg --print-architecture)
deb="$work/out/wib_${version}_${arch}.deb"
expect_made "$deb"

# dpkg-deb -I: the control archive and the fields.
info=$(dpkg-deb -I "$deb")
grep -qE '^ +[0-9]+ bytes, +[0-9]+ lines +control' <<<"$info" || fail "no control file: $info"
grep -qE '^ +[0-9]+ bytes, +[0-9]+ lines +md5sums' <<<"$info" || fail "no md5sums: $info"
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == wib ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version), project: $version"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture: $(field Architecture)"
[[ $(field Section) == utils ]] || fail "Section: $(field Section)"
[[ $(field Priority) == optional ]] || fail "Priority: $(field Priority)"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
# Depends comes from dpkg-shlibdeps: the C library at least, with a version.
grep -qE '(^|, )libc6 \(>= [0-9.]+\)' <<<"$(field Depends)" || fail "Depends: $(field Depends)"
description=$(field Description)
synopsis=$(head -n 1 <<<"$description")
[[ -n $synopsis ]] || fail "no synopsis in Description"
(($(wc -l <<<"$description") >= 2)) || fail "no long description: $description"
while IFS= read -r line; do
    ((${#line} <= DESCRIPTION_WIDTH)) || fail "Description line longer than $DESCRIPTION_WIDTH: $line"
done <<<"$description"

# dpkg-deb -c: exactly the program and its manual, with root's ownership.
listing=$(dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }' | sort)
expected=$(sort <<'LIST'
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/wib
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/wib/
-rw-r--r-- root/root ./usr/share/doc/wib/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/wib/copyright
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/wib.1.gz
LIST
)
expect_paths "$listing" "$expected"

# The manual and the changelog: gzip -9n of the files in the sources, with no
# name or time stamp.
dpkg-deb -x "$deb" "$work/root"
check_gzip "$work/root/usr/share/man/man1/wib.1.gz" "$source/docs/wib.1"
doc="$work/root/usr/share/doc/wib"
check_gzip "$doc/changelog.gz" "$source/packaging/deb/changelog"
[[ $(gzip -dc "$doc/changelog.gz" | head -n 1) == "wib ($version) "* ]] ||
    fail "the changelog's newest entry is not version $version"
cmp -s "$doc/copyright" "$source/packaging/deb/copyright" || fail "copyright differs from the sources"

# The packaged program works.
printf 'one\ntwo' | "$work/root/usr/bin/wib" "$work/log" >"$work/stdout" || fail "packaged wib failed"
printf 'one\r\ntwo' | cmp -s - "$work/stdout" || fail "packaged wib: standard output is not the DOS text"
cmp -s "$work/stdout" "$work/log" || fail "packaged wib: the file differs from standard output"

# Debian's own checks of the package.
if command -v lintian >/dev/null; then
    lintian --fail-on error,warning "$deb" || fail "lintian reports errors or warnings"
    lint="lintian clean"
else
    lint="lintian not installed, not run"
fi

echo "ok: $(basename "$deb"), Depends: $(field Depends); $lint"
