#!/usr/bin/env bash
# Times WIB.COM against the DOS contract floor and against its yardstick
# WIB1.COM (every read of standard input made as the stream layer asks it)
# under DOSBox, and prints one table.
#
#   bench/dos/run.sh [ROUNDS]     ROUNDS timed runs per figure (default 5)
#
# Builds the dos preset (WIB.COM, WIB1.COM, FLOOR.COM and the clock
# TICKS.COM), makes a 1 MiB log-like corpus with bench/make_corpus.cpp and
# runs, in one DOSBox session with a fixed cycle count, each program on that
# corpus with the file on the mounted folder (C:) and on a 2.88 MB floppy
# image (A:), round by round. Each run is timed inside DOS by the BIOS tick
# count (18.2 per second) read before and after it, so that DOSBox's own
# start is no part of a time; standard output is NUL. Only the ratios to the
# floor and to the yardstick mean anything under an emulator. Needs what the
# dos preset needs, and g++.
set -euo pipefail
cd "$(dirname "$0")/../.."

rounds=${1:-5}
cycles=${WIB_BENCH_CYCLES:-5000}  # slow enough for a run to last many ticks
MIB=1048576

cmake --preset dos >/dev/null
cmake --build --preset dos >/dev/null
com=build/dos/com

work=$(mktemp -d -t wib-dos-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/c" "$work/home"
cp "$com/WIB.COM" "$com/WIB1.COM" "$com/FLOOR.COM" "$com/TICKS.COM" "$work/c/"
g++ -O2 -std=c++20 -o "$work/make_corpus" bench/make_corpus.cpp
"$work/make_corpus" log $MIB > "$work/c/LOG1.TXT"
PATH="$PATH:/sbin:/usr/sbin" mkfs.fat -C -F 12 "$work/floppy.img" 2880 >/dev/null

# The runs, round by round, every program on every drive once a round.
programs=(FLOOR WIB1 WIB)
drives=(C A)
{
    printf '@echo off\r\n'
    for ((round = 0; round < rounds; ++round)); do
        for drive in "${drives[@]}"; do
            for program in "${programs[@]}"; do
                # A replaced file's clusters stay taken on a FAT image in
                # DOSBox: each run starts without the file.
                printf 'if exist %s:\\OUT.LOG del %s:\\OUT.LOG\r\n' "$drive" "$drive"
                printf 'C:\\TICKS >> C:\\TIMES.TXT\r\n'
                printf 'C:\\%s.COM %s:\\OUT.LOG < C:\\LOG1.TXT > NUL\r\n' "$program" "$drive"
                printf 'C:\\TICKS >> C:\\TIMES.TXT\r\n'
            done
        done
    done
    printf 'exit\r\n'
} > "$work/c/RUN.BAT"
printf '[cpu]\ncore=normal\ncycles=fixed %s\n' "$cycles" > "$work/cycles.conf"

HOME="$work/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 3600 \
    dosbox -conf tests/dos/dosbox.conf -conf "$work/cycles.conf" -c "mount c $work/c" \
    -c "imgmount a $work/floppy.img -t floppy" -c 'c:' -c 'C:\RUN.BAT' > "$work/dosbox.log" 2>&1

# Ticks per run, in the order of the batch file.
mapfile -t ticks < <(tr -d '\r' < "$work/c/TIMES.TXT")
expected=$((rounds * ${#drives[@]} * ${#programs[@]} * 2))
((${#ticks[@]} == expected)) || { echo "DOSBox gave ${#ticks[@]} of $expected tick counts"; exit 1; }

declare -A times
i=0
for ((round = 0; round < rounds; ++round)); do
    for drive in "${drives[@]}"; do
        for program in "${programs[@]}"; do
            times[$program.$drive]+="$((ticks[i + 1] - ticks[i])) "
            i=$((i + 2))
        done
    done
done

# "median fastest slowest" of the numbers given.
statistics() { printf '%s\n' $@ | sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)], t[1], t[NR] }'; }
# "median lowest highest" of the per-round ratios of the first list to the second.
paired_ratios() {
    awk -v a="$1" -v b="$2" 'BEGIN {
        n = split(a, ta, " "); split(b, tb, " ")
        for (i = 1; i <= n; i++) r[i] = ta[i] / tb[i]
        for (i = 2; i <= n; i++) for (j = i; j > 1 && r[j - 1] > r[j]; j--) { t = r[j]; r[j] = r[j - 1]; r[j - 1] = t }
        printf "%.2f %.2f %.2f\n", r[int((n + 1) / 2)], r[1], r[n]
    }'
}

echo "DOSBox $(dosbox --version 2>/dev/null | sed -n 's/^DOSBox version \([^,]*\),.*/\1/p'), cycles=fixed $cycles, 1 MiB log-like input on C:, standard output NUL, $rounds rounds"
echo
echo '| file on | program | size bytes | ticks median | ticks spread | seconds median | time / floor | its spread | time / WIB1.COM | its spread |'
echo '|---|---|---|---|---|---|---|---|---|---|'
for drive in "${drives[@]}"; do
    for program in "${programs[@]}"; do
        read -r median fastest slowest <<<"$(statistics ${times[$program.$drive]})"
        read -r ratio low high <<<"$(paired_ratios "${times[$program.$drive]}" "${times[FLOOR.$drive]}")"
        read -r yard yard_low yard_high <<<"$(paired_ratios "${times[$program.$drive]}" "${times[WIB1.$drive]}")"
        seconds=$(awk -v t="$median" 'BEGIN { printf "%.2f", t / 18.2065 }')
        where=$([[ $drive == C ]] && echo "mounted folder (C:)" || echo "2.88 MB floppy image (A:)")
        echo "| $where | $program.COM | $(stat -c %s "$com/$program.COM") | $median | $fastest-$slowest | $seconds | $ratio | $low-$high | $yard | $yard_low-$yard_high |"
    done
done
