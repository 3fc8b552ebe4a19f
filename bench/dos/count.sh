#!/usr/bin/env bash
# Counts the instructions that WIB.COM and the DOS floor run per piece, as
# the emulated 386 would run them: their sources built with the DOS build's
# compiler and options as freestanding 32-bit Linux programs, DOS's calls
# answered by Linux (bench/dos/native_dos.cpp), and counted by cachegrind,
# which counts each repeat of a string instruction as DOSBox does. Prints
# the instructions per piece of each program on a 1 MiB log-like input in
# each form (LF only, one line in 8 CR LF, every line CR LF), and WIB.COM's
# by function. The time of DOS's own services is no part of a count. First
# checks that the floor writes what WIB.COM writes on the edge inputs of
# bench/check_floor.sh, from a file (Linux's pipes are no DOS input).
#
#   bench/dos/count.sh
#
# Needs clang, lld, the i386 headers (g++-multilib), valgrind and g++.
set -euo pipefail
cd "$(dirname "$0")/../.."

MIB=1048576
work=$(mktemp -d -t wib-dos-count.XXXXXX)
trap 'rm -rf "$work"' EXIT; [[ -n ${WIB_KEEP:-} ]] && trap - EXIT

flags=(-Wall -Wextra -Werror -gdwarf-4 -m32 -march=i386 -mregparm=3 -Os -DNDEBUG -std=c++20 -fno-exceptions -fno-rtti
       -fno-asynchronous-unwind-tables -fno-pic -fno-stack-protector -Isrc)
link=(-m32 -fuse-ld=lld -nostdlib -static -Wl,--gc-sections)
# The run-time as WIB.COM has it, but for the start-up and INT 21h.
clang++ "${flags[@]}" -ffreestanding -c src/host/dos/runtime/memory.cpp -o "$work/memory.o"
clang++ "${flags[@]}" -c src/host/dos/runtime/heap.cpp -o "$work/heap.o"
clang++ "${flags[@]}" -c bench/dos/native_dos.cpp -o "$work/native_dos.o"
host=(src/host/dos/calls.cpp src/host/dos/devices.cpp src/host/dos/end.cpp src/host/dos/names.cpp src/host/dos/read_ahead.cpp
      src/host/read_ahead.cpp)
runtime=("$work/memory.o" "$work/heap.o" "$work/native_dos.o")
clang++ "${flags[@]}" -flto "${link[@]}" -o "$work/wib" src/main.cpp src/command/*.cpp src/streams/*.cpp \
    "${host[@]}" "${runtime[@]}"
clang++ "${flags[@]}" -flto "${link[@]}" -o "$work/floor" bench/dos/floor.cpp "${host[@]}" "${runtime[@]}"

g++ -O2 -std=c++20 -o "$work/make_corpus" bench/make_corpus.cpp
bench/check_floor.sh "$work/make_corpus" "$work/floor" "$work/wib" file

count() {
    valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file="$work/$1.$2.out" \
        "$work/$1" "$work/$1.txt" < "$work/$2" > /dev/null 2> "$work/$1.valgrind"
    cmp -s "$work/$1.txt" <(sed -z 's/\r//g; s/\n/\r\n/g' "$work/$2") || { echo "$1 wrote a wrong file from $2" >&2; exit 1; }
}
total() { sed -n 's/^summary: *//p' "$work/$1.out"; }
echo "instructions per piece (a 1 MiB log-like input, standard output a device):"
for form in lf crlf8 crlf; do
    "$work/make_corpus" log $MIB "$form" > "$work/$form"
    # Pieces of at most 511 bytes: a line of n characters and its LF makes n/511 + 1.
    pieces=$(LC_ALL=C awk '{ n += int(length($0) / 511) + 1 } END { print n }' "$work/$form")
    count wib "$form"
    count floor "$form"
    awk -v form="$form" -v w="$(total wib."$form")" -v f="$(total floor."$form")" -v n="$pieces" 'BEGIN {
        printf "  %-5s WIB.COM %.1f, the floor %.1f, ratio %.3f (%d pieces)\n", form, w / n, f / n, w / f, n }'
done
echo "WIB.COM by function, per piece, every line CR LF:"
cg_annotate --show-percs=no "$work/wib.crlf.out" 2>/dev/null | awk -v n="$pieces" -v root="$PWD/" '
    /file:function/ { listing = 1; next }
    listing && NF == 0 { exit }
    listing && $1 ~ /^[0-9,]+$/ { c = $1; gsub(",", "", c); if (c / n >= 1) { $1 = ""; sub(" " root, " ", $0); printf "  %7.1f%s\n", c / n, $0 } }'
