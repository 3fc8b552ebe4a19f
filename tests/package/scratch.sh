# What the package checks share; sourced with $build, $cpack and $SKIP set.
# A scratch directory that goes at the end, the build tree's install
# manifest kept as a real install left it, the package built into $work/out,
# and the checks that every package's contents go through.

work=$(mktemp -d)
# CPack's install step rewrites the tree's install_manifest.txt with the
# package's paths; keep the one a real install left there.
manifest="$build/install_manifest.txt"
[[ -f $manifest ]] && cp -p "$manifest" "$work/manifest"
restore() {
    if [[ -f $work/manifest ]]; then cp -p "$work/manifest" "$manifest"; else rm -f "$manifest"; fi
    rm -rf "$work"
}
trap restore EXIT

fail() {
    echo "FAIL: $*"
    exit 1
}

# Builds the package with CPack's generator $1 into $work/out.
make_package() {
    if ! "$cpack" -G "$1" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
        cat "$work/cpack.log"
        fail "cpack -G $1 failed"
    fi
}

# Skips the check where groff is missing: the package then has no manual.
skip_without_groff() {
    if ! command -v groff >/dev/null; then
        echo "skipped: groff is not installed (Debian package groff-base), so the package has no manual"
        exit "$SKIP"
    fi
}

# Fails unless CPack made the package file $1.
expect_made() {
    [[ -f $1 ]] || fail "no $(basename "$1"); made: $(ls "$work/out")"
}

# Unpacks the ZIP package $1, which CPack must have made, into $work/root.
unpack_zip() {
    expect_made "$1"
    mkdir "$work/root"
    (cd "$work/root" && cmake -E tar xf "$1") || fail "$(basename "$1") does not unpack"
}

# Fails, showing the difference, unless the package's paths $1 are exactly
# the sorted lines $2.
expect_paths() {
    if [[ $1 != "$2" ]]; then
        diff <(echo "$2") <(echo "$1") || true
        fail "the package holds other files than expected (- expected, + found)"
    fi
}

# Fails unless the paths under $work/root are exactly the sorted lines $1.
expect_unpacked() {
    expect_paths "$(cd "$work/root" && find . -mindepth 1 | sort)" "$1"
}

# Fails unless the file $1/$2 is DOS text: ASCII only, every line ending in
# CR LF. Failures name it as $2.
expect_dos_text() {
    local file=$1/$2
    LC_ALL=C grep -q '[^[:print:][:space:]]' "$file" && fail "$2 holds bytes other than printable ASCII"
    [[ $(tail -c 2 "$file" | od -An -c | tr -d ' ') == '\r\n' ]] || fail "$2 does not end in CR LF"
    local lines cr_lines
    lines=$(grep -c '' "$file")
    cr_lines=$(grep -c $'\r$' "$file")
    ((lines == cr_lines)) || fail "$2: $((lines - cr_lines)) of $lines lines do not end in CR LF"
}

# Fails unless $1 is gzip -9n of the file $2: valid, compressed at the best
# level, with no name or time stamp stored.
GZIP_BEST=2   # the gzip header's XFL for the best compression (-9)
GZIP_FNAME=8  # the gzip header's flag for a stored file name
check_gzip() {
    gzip -t "$1" || fail "$1 is not valid gzip"
    read -r flags mtime0 mtime1 mtime2 mtime3 xfl < <(od -An -tu1 -j3 -N6 "$1")
    ((flags & GZIP_FNAME)) && fail "$1 stores a file name (not gzip -n)"
    ((mtime0 + mtime1 + mtime2 + mtime3 == 0)) || fail "$1 stores a time stamp (not gzip -n)"
    ((xfl == GZIP_BEST)) || fail "$1 is not compressed at the best level (not gzip -9)"
    gzip -dc "$1" | cmp -s - "$2" || fail "$1 differs from $2"
}
