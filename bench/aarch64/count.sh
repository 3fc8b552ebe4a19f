#!/usr/bin/env bash
# Guest instructions per piece of the ARM64 build under qemu-user, counted
# by a small plugin of qemu's (bench/aarch64/insn_count.cpp), on an 8 MiB
# log in each form, through a pipe and from a file; also the share of
# read_line, where the search for the bytes it looks at runs.
#
#   bench/aarch64/count.sh [WIB]    WIB: an aarch64 wib (default the aarch64 preset's)
#
# Needs the aarch64 preset's build (scripts/setup static), g++ for the plugin
# and the corpus, and qemu-aarch64 built with plugins (Debian's is). The
# count is of the emulated processor's instructions: what the code asks, not
# how fast a real ARM64 runs it. qemu's default processor has every feature
# it emulates (SVE among them), which glibc's memcpy and memchr choose.
set -euo pipefail
cd "$(dirname "$0")/../.."
wib=${1:-build/aarch64/target/wib}
[[ -x $wib ]] || { echo "no $wib: cmake --preset aarch64 && cmake --build --preset aarch64" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++20 -shared -fPIC -o "$work/insn_count.so" bench/aarch64/insn_count.cpp
g++ -O2 -std=c++20 -o "$work/make_corpus" bench/make_corpus.cpp

# Pieces of at most 511 bytes, the CR bytes dropped first (as bench/run.sh).
pieces() { LC_ALL=C awk '{ gsub("\r", ""); n += int(length($0) / 511) + 1 } END { print n }' "$1"; }

printf '| form | way | wib / piece | read_line / piece | pieces |\n'
printf '|---|---|---|---|---|\n'
for form in lf crlf8 crlf; do
    "$work/make_corpus" log $((8 * 1048576)) "$form" > "$work/log8"
    count=$(pieces "$work/log8")
    for way in pipe file; do
        run=(qemu-aarch64 -plugin "$work/insn_count.so,out=$work/report" "$wib" "$work/out.log")
        if [[ $way == pipe ]]; then
            cat "$work/log8" | "${run[@]}" > "$work/stdout"
        else
            "${run[@]}" < "$work/log8" > "$work/stdout"
        fi
        # Both outputs alike, and the input's text less its CR bytes.
        cmp -s "$work/out.log" "$work/stdout" && cmp -s <(tr -d '\r' < "$work/out.log") <(tr -d '\r' < "$work/log8") ||
            { echo "wib's outputs differ from the input's text ($form, $way)" >&2; exit 1; }
        awk -v form="$form" -v way="$way" -v n="$count" '
            $1 == "total" { total = $2 } $2 ~ /read_line/ { line += $1 }
            END { printf "| %s | %s | %.1f | %.1f | %d |\n", form, way, total / n, line / n, n }' "$work/report"
    done
done
