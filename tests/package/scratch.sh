# What both package checks share; sourced with $build and $cpack set.
# A scratch directory that goes at the end, the build tree's install
# manifest kept as a real install left it, and the package built into
# $work/out.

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
