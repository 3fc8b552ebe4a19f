#!/usr/bin/env bash
# Builds the RPM of this build tree into a scratch directory and inspects
# it: the right name and fields, exactly the program, its compressed manual,
# its licence and README marked as such, the changelog in its header, no
# rpmlint error where rpmlint is installed; then installs it into a scratch
# root, runs the installed program, and removes it, which must leave the
# root as it was.
#   check_rpm.sh BUILD_DIR SOURCE_DIR VERSION CPACK
set -euo pipefail
build=$1
source=$2
version=$3
cpack=$4
SKIP=77  # ctest's SKIP_RETURN_CODE for this test

for tool in rpm rpmbuild rpm2cpio cpio gzip od; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is not installed (Debian packages rpm, cpio, gzip, coreutils)"
        exit "$SKIP"
    fi
done

. "$(dirname "$0")/scratch.sh"
make_package RPM
arch=$(rpm --eval '%{_arch}')
package="$work/out/wib-$version-1.$arch.rpm"
expect_made "$package"

query() { rpm -qp --queryformat "$1" "$package" 2>/dev/null; }
[[ $(query '%{NAME}') == wib ]] || fail "Name: $(query '%{NAME}')"
[[ $(query '%{VERSION}-%{RELEASE}') == "$version-1" ]] || fail "Version: $(query '%{VERSION}-%{RELEASE}')"
[[ $(query '%{ARCH}') == "$arch" ]] || fail "Architecture: $(query '%{ARCH}')"
[[ $(query '%{LICENSE}') == MIT ]] || fail "License: $(query '%{LICENSE}')"
[[ -n $(query '%{SUMMARY}') ]] || fail "no Summary"
[[ $(query '%{DESCRIPTION}') == "wib copies everything"* ]] || fail "Description: $(query '%{DESCRIPTION}')"
[[ -n $(query '%{PACKAGER}') && $(query '%{PACKAGER}') != '(none)' ]] || fail "no Packager"
# The changelog, made from Debian's: its newest entry is this version.
changelog=$(rpm -qp --changelog "$package" 2>/dev/null)
[[ $(head -n 1 <<<"$changelog") == "* "*" - $version-1" ]] || fail "changelog: $(head -n 1 <<<"$changelog")"
grep -q '^- First release' <<<"$changelog" || fail "the changelog has no items: $changelog"

# Exactly the program, the manual, the licence and the README, owned by
# root; the package owns its own folders, not the system's.
listing=$(rpm -qlpv "$package" 2>/dev/null | awk '{ print $1, $3 "/" $4, $NF }' | sort)
expected=$(sort <<'LIST'
-rwxr-xr-x root/root /usr/bin/wib
drwxr-xr-x root/root /usr/share/doc/wib
-rw-r--r-- root/root /usr/share/doc/wib/README.md
drwxr-xr-x root/root /usr/share/licenses/wib
-rw-r--r-- root/root /usr/share/licenses/wib/LICENSE
-rw-r--r-- root/root /usr/share/man/man1/wib.1.gz
LIST
)
expect_paths "$listing" "$expected"
[[ $(rpm -qpL "$package" 2>/dev/null) == /usr/share/licenses/wib/LICENSE ]] || fail "the licence is not marked %license"
[[ $(rpm -qpd "$package" 2>/dev/null | sort | tr '\n' ' ') == \
    "/usr/share/doc/wib/README.md /usr/share/man/man1/wib.1.gz " ]] || fail "documentation: $(rpm -qpd "$package")"

mkdir "$work/files"
(cd "$work/files" && rpm2cpio "$package" | cpio -idm --quiet) || fail "the payload does not unpack"
check_gzip "$work/files/usr/share/man/man1/wib.1.gz" "$source/docs/wib.1"
cmp -s "$work/files/usr/share/licenses/wib/LICENSE" "$source/LICENSE" || fail "LICENSE differs from the sources"
cmp -s "$work/files/usr/share/doc/wib/README.md" "$source/README.md" || fail "README.md differs from the sources"

if command -v rpmlint >/dev/null; then
    rpmlint -c "$source/packaging/rpm/rpmlint.toml" "$package" >"$work/rpmlint.log" 2>&1 ||
        { cat "$work/rpmlint.log"; fail "rpmlint reports errors"; }
    lint="rpmlint: $(grep -o '[0-9]* errors, [0-9]* warnings' "$work/rpmlint.log")"
else
    lint="rpmlint not installed, not run"
fi

# Installed into a scratch root with the system's folders (its database
# knows no C library there, hence --nodeps), run from there, and removed.
root="$work/rpm-root"
mkdir -p "$root"/usr/{bin,share/doc,share/licenses,share/man/man1}
before=$(cd "$root" && find . | sort)
rpm_in_root() { rpm --root "$root" --dbpath /var/lib/rpm "$@" >>"$work/rpm.log" 2>&1 || { cat "$work/rpm.log"; fail "rpm $*"; }; }
rpm_in_root --initdb
rpm_in_root -i --nodeps "$package"
rpm_in_root -q wib
printf 'one\ntwo' | "$root/usr/bin/wib" "$work/log" >"$work/stdout" || fail "installed wib failed"
printf 'one\r\ntwo' | cmp -s - "$work/stdout" || fail "installed wib: standard output is not the DOS text"
cmp -s "$work/stdout" "$work/log" || fail "installed wib: the file differs from standard output"
rpm_in_root -e wib
after=$(cd "$root" && find . -path ./var -prune -o -print | sort)
before=$(grep -v '^\./var' <<<"$before")
[[ $after == "$before" ]] || { diff <(echo "$before") <(echo "$after") || true; fail "the removal left files behind"; }
rpm --root "$root" --dbpath /var/lib/rpm -q wib >/dev/null 2>&1 && fail "the database still knows wib"

echo "ok: $(basename "$package"), installed, run and removed in a scratch root; $lint"
