#!/usr/bin/env bash
# wib.exe under Wine: against its one-byte build through a Windows pipe, or
# against the Win32 contract floor.
#
#   bench/windows/run.sh [ROUNDS]        the one-byte build (default 3 rounds)
#   bench/windows/run.sh floor [PAIRS]   the contract floor (default 9 pairs)
#
# Configures and builds the windows preset (its tree is build/windows; set
# WIB_WINDOWS_BUILD for another). With WIB_BENCH_CPUS set (a taskset list),
# every process of the run is kept on those processors: in the floor mode
# the Wine server of the bench's own prefix too.
#
# The one-byte mode runs bench/windows/pipe_bench.cpp through the build's
# Wine wrapper; the one-byte build takes about a minute per round.
#
# The floor mode (bench/windows/contract_floor.cpp, driven by
# bench/windows/floor_bench.cpp) first checks, on the driver's table of edge
# inputs and on make_corpus's, from a file and through a Windows pipe, that
# the floor writes what wib.exe writes; a difference fails the bench. Then,
# on 8 MiB of log lines in three forms (LF only, one line in 8 CR LF, every
# line CR LF) and on long lines (LF and CR LF), PAIRS pairs from the file
# and through a Windows pipe; then an empty input, in the driver (wall time
# from CreateProcessW to the end) and from outside, as the whole Wine
# process (/usr/bin/time: wall time and peak memory). Everything but the
# build stays on a tmpfs (WIB_BENCH_TMPFS, default /dev/shm). Needs g++ for
# make_corpus and, for the full-medium case, root to mount a small tmpfs
# (the case is skipped without).
#
# Wine makes every pipe call slow, so the absolute figures say nothing about
# Windows; only the ratios do.
set -euo pipefail
cd "$(dirname "$0")/../.."

mode=one-byte
if [[ ${1:-} == floor ]]; then
    mode=floor
    shift
fi
build=${WIB_WINDOWS_BUILD:-build/windows}
pin=()
[[ -n ${WIB_BENCH_CPUS:-} ]] && pin=(taskset -c "$WIB_BENCH_CPUS")

cmake --preset windows -B "$build" >/dev/null
cmake --build "$build" -j2 --target wib wib_one_byte_reads wib_pipe_bench wib_contract_floor wib_floor_bench >/dev/null

# Under Wine the Unix tree is drive Z:.
windows_path() { printf 'Z:%s' "$(realpath "$1")" | tr / '\\'; }
wib=$(windows_path "$build/wib.exe")

if [[ $mode == one-byte ]]; then
    exec "${pin[@]}" "$build/wine-run" "$build/tests/e2e/windows/wib_pipe_bench.exe" \
        "$wib" "$(windows_path "$build/wib_one_byte_reads.exe")" "${1:-3}"
fi

pairs=${1:-9}
MIB=1048576
work=$(mktemp -d "${WIB_BENCH_TMPFS:-/dev/shm}/wib-windows-bench.XXXXXX")
[[ $(stat -f -c %T "$work") == tmpfs ]] || { echo "$work is not on a tmpfs: set WIB_BENCH_TMPFS" >&2; exit 1; }

# A Wine prefix and server of the bench's own, on the processors asked for;
# the services that the boot starts stay there too.
loader=$(sed -n "s/^loader='\(.*\)'$/\1/p" "$build/wine-run")
server=$(sed -n "s/^server='\(.*\)'$/\1/p" "$build/wine-run")
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
small="$work/small"
finish() {
    "$server" -k 2>/dev/null || true
    if mountpoint -q "$small"; then umount "$small"; fi
    rm -rf "$work"
}
trap finish EXIT
mkdir "$WINEPREFIX"
"${pin[@]}" "$server" -p60 </dev/null >/dev/null 2>&1
"${pin[@]}" "$loader" wineboot -i </dev/null >/dev/null 2>&1
wine() { "${pin[@]}" "$loader" "$@"; }

floor=$(windows_path "$build/tests/e2e/windows/wib_contract_floor.exe")
driver="$build/tests/e2e/windows/wib_floor_bench.exe"
g++ -O2 -std=c++20 -o "$work/make_corpus" bench/make_corpus.cpp

echo "== the floor against wib.exe on the edge inputs"
mkdir "$work/edges" "$small"
"$work/make_corpus" edges "$work/edges"
small_dir=-
if mount -t tmpfs -o size=64k,mode=0777 tmpfs "$small" 2>/dev/null; then
    small_dir=$(windows_path "$small")
fi
edges=()
for edge in "$work"/edges/*; do edges+=("$(windows_path "$edge")"); done
driver=$(realpath "$driver")
(cd "$work" && wine "$driver" check "$wib" "$floor" "$small_dir" "${edges[@]}") > "$work/check.txt" || {
    cat "$work/check.txt"
    echo "the floor does not write what wib.exe writes: no figure" >&2
    exit 1
}
grep -c ' same ' "$work/check.txt" | sed 's/$/ runs the same, none different/'
grep 'skipped' "$work/check.txt" || true

echo "== wall time, $pairs pairs"
corpora=()
for form in lf crlf8 crlf; do
    "$work/make_corpus" log $((8 * MIB)) "$form" > "$work/log-$form"
    corpora+=("$(windows_path "$work/log-$form")")
done
for form in lf crlf; do
    "$work/make_corpus" long $((8 * MIB)) "$form" > "$work/long-$form"
    corpora+=("$(windows_path "$work/long-$form")")
done
(cd "$work" && wine "$driver" time "$wib" "$floor" "$pairs" "${corpora[@]}")

echo "== an empty input, $pairs pairs: the start-up"
(cd "$work" && wine "$driver" empty "$wib" "$floor" "$pairs")

# From outside: the whole Wine process, loader and all, as a user meets it.
: > "$work/empty"
for ((pair = 0; pair < pairs; pair++)); do
    for program in "$build/wib.exe" "$build/tests/e2e/windows/wib_contract_floor.exe"; do
        began=$EPOCHREALTIME
        /usr/bin/time -f %M -o "$work/peak" "${pin[@]}" "$loader" "$program" "$work/empty.log" < "$work/empty" > /dev/null
        ended=$EPOCHREALTIME
        echo "$(basename "$program") $(awk -v a="$began" -v b="$ended" 'BEGIN { print b - a }') $(cat "$work/peak")" \
            >> "$work/outside"
    done
done
awk '{ wall[$1] = wall[$1] " " $2; peak[$1] = peak[$1] " " $3 }
     function median(list,   n, v, i, j, t) {
         n = split(list, v, " ")
         for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }
         return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
     }
     END {
         for (p in wall) printf "%-24s whole process: wall %.1f ms, peak memory %.2f MiB (medians)\n",
                                p, 1000 * median(wall[p]), median(peak[p]) / 1024
     }' "$work/outside" | sort
