#!/usr/bin/env bash
# Times WIB.COM against the DOS contract floor and against its yardstick
# WIB1.COM (every read of standard input made as the stream layer asks it),
# under DOSBox and on FreeDOS under QEMU, and prints a table for each.
#
#   bench/dos/run.sh [ROUNDS [BOOTS]]  both: ROUNDS DOSBox rounds (5), BOOTS FreeDOS boots (5)
#   bench/dos/run.sh dosbox [ROUNDS]
#   bench/dos/run.sh freedos [BOOTS]
#   bench/dos/run.sh check             only DOSBox's check of the floor against WIB.COM
#
# Builds the dos preset (WIB.COM, WIB1.COM, FLOOR.COM, the clock TICKS.COM
# and QEXIT.COM, which ends QEMU), makes a 1 MiB log-like corpus in each form
# with bench/make_corpus.cpp (LF only, one line in 8 CR LF, every line
# CR LF) and runs each program on each with standard output NUL and the file
# on two drives. Each run is timed inside DOS by the BIOS tick
# count (18.2 per second) read before and after it, so that the system's own
# start is no part of a time; each ratio is taken within a round, and the
# table gives their median and spread.
#
# DOSBox: first a session that checks that FLOOR.COM writes what WIB.COM
# writes, to standard output and to the file, on the edge inputs of
# bench/check_floor.sh (from a file: DOS has no pipes but COMMAND.COM's
# files) and on a 360 KB floppy that fills: a difference ends the bench.
# Then one session with a fixed cycle count, round by round; the file on
# the mounted folder (C:) and on a 2.88 MB floppy image (A:). DOSBox answers
# DOS's calls in its own native code and counts one cycle per instruction,
# so its ratios are the worst case for WIB.COM's own code.
#
# FreeDOS: the boot floppy named by WIB_FREEDOS_IMAGE (skipped with the
# reason when it is unset or QEMU is missing), copied for every boot by
# bench/dos/freedos_boot.sh; the corpus and the programs on a FAT16 hard disk
# (C:), the file on C: and on a 2.88 MB floppy image (B:). One round per
# boot, in an order that turns with the boot, after an untimed run of each
# program on a 64 KiB prefix. The machine's clock follows the host's, so
# the host's other work moves the figures; with WIB_FREEDOS_ICOUNT set to a
# shift (7: 128 ns an instruction, about a 386's pace) it counts the
# instructions run instead, the kernel's among them (bench/dos/freedos_boot.sh).
#
# Needs what the dos preset needs, and g++; FreeDOS also qemu-system-i386
# (Debian: qemu-system-x86), mtools and mkfs.fat (dosfstools).
set -euo pipefail
cd "$(dirname "$0")/../.."

systems=(dosbox freedos)
case ${1:-} in
    dosbox) systems=(dosbox); shift; rounds=${1:-5} ;;
    freedos) systems=(freedos); shift; boots=${1:-5} ;;
    check) systems=(check) ;;
    *) rounds=${1:-5}; boots=${2:-5} ;;
esac
cycles=${WIB_BENCH_CYCLES:-5000}  # slow enough for a run to last many ticks
MIB=1048576
TICKS_PER_DAY=1573040  # the BIOS count starts again at midnight

cmake --preset dos >/dev/null
cmake --build --preset dos >/dev/null
com=build/dos/com

work=$(mktemp -d -t wib-dos-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT; [[ -n ${WIB_KEEP:-} ]] && trap - EXIT
mkdir "$work/c" "$work/home"
cp "$com/WIB.COM" "$com/WIB1.COM" "$com/FLOOR.COM" "$com/TICKS.COM" "$com/QEXIT.COM" "$work/c/"
g++ -O2 -std=c++20 -o "$work/make_corpus" bench/make_corpus.cpp
forms=(lf crlf8 crlf)
declare -A corpus_file=([lf]=LOG1.TXT [crlf8]=LOG8.TXT [crlf]=LOGC.TXT)
for form in "${forms[@]}"; do
    "$work/make_corpus" log $MIB "$form" > "$work/c/${corpus_file[$form]}"
done
head -c 65536 "$work/c/LOG1.TXT" > "$work/c/LOG64.TXT"

programs=(FLOOR WIB1 WIB)
declare -A times  # "system.form.program.drive" -> the ticks of each round, in order

# The batch lines of one timed run of program $1 with the file on drive $2,
# on the corpus of form $3.
timed_run() {
    # A replaced file's clusters stay taken on a FAT image in DOSBox: each
    # run starts without the file.
    printf 'if exist %s:\\OUT.LOG del %s:\\OUT.LOG\r\n' "$2" "$2"
    printf 'C:\\TICKS >> C:\\TIMES.TXT\r\n'
    printf 'C:\\%s.COM %s:\\OUT.LOG < C:\\%s > NUL\r\n' "$1" "$2" "${corpus_file[$3]}"
    printf 'C:\\TICKS >> C:\\TIMES.TXT\r\n'
}

# Adds the tick counts of file $1 (pairs, before and after each run) to
# times[$2.program.drive], for the runs named by the rest: "program.drive".
collect() {
    local file=$1 system=$2 i=0 run
    shift 2
    local ticks
    mapfile -t ticks < <(tr -d '\r' < "$file")
    ((${#ticks[@]} == 2 * $#)) || { echo "$system gave ${#ticks[@]} of $((2 * $#)) tick counts" >&2; exit 1; }
    for run in "$@"; do
        times[$system.$run]+="$(((ticks[i + 1] - ticks[i] + TICKS_PER_DAY) % TICKS_PER_DAY)) "
        i=$((i + 2))
    done
}

# "median fastest slowest" of the numbers given.
statistics() { printf '%s\n' "$@" | sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)], t[1], t[NR] }'; }
# "median lowest highest" of the per-round ratios of the first list to the second.
paired_ratios() {
    awk -v a="$1" -v b="$2" 'BEGIN {
        n = split(a, ta, " "); split(b, tb, " ")
        for (i = 1; i <= n; i++) r[i] = ta[i] / tb[i]
        for (i = 2; i <= n; i++) for (j = i; j > 1 && r[j - 1] > r[j]; j--) { t = r[j]; r[j] = r[j - 1]; r[j - 1] = t }
        printf "%.2f %.2f %.2f\n", r[int((n + 1) / 2)], r[1], r[n]
    }'
}

# The table of system $1; the rest are "drive=where it is" pairs.
table() {
    local system=$1 entry drive where program form
    shift
    echo '| form | file on | program | size bytes | ticks median | ticks spread | seconds median | time / floor | its spread | time / WIB1.COM | its spread |'
    echo '|---|---|---|---|---|---|---|---|---|---|---|'
    for form in "${forms[@]}"; do
        for entry in "$@"; do
            drive=${entry%%=*} where=${entry#*=}
            for program in "${programs[@]}"; do
                local key=$system.$form.$program.$drive median fastest slowest ratio low high yard yard_low yard_high
                # shellcheck disable=SC2086 # the ticks are one word each
                read -r median fastest slowest <<<"$(statistics ${times[$key]})"
                read -r ratio low high <<<"$(paired_ratios "${times[$key]}" "${times[$system.$form.FLOOR.$drive]}")"
                read -r yard yard_low yard_high <<<"$(paired_ratios "${times[$key]}" "${times[$system.$form.WIB1.$drive]}")"
                local seconds
                seconds=$(awk -v t="$median" 'BEGIN { printf "%.2f", t / 18.2065 }')
                echo "| $form | $where | $program.COM | $(stat -c %s "$com/$program.COM") | $median | $fastest-$slowest | $seconds | $ratio | $low-$high | $yard | $yard_low-$yard_high |"
            done
        done
    done
}

# Under DOSBox, FLOOR.COM and WIB.COM on every edge input from a file, and
# on the CR LF log with the file on a 360 KB floppy that fills: both
# outputs and the status of each must be the same.
check_dosbox() {
    local edges=$work/edges c=$work/check name number=0
    mkdir -p "$edges" "$c"
    "$work/make_corpus" edges "$edges"
    cp "$edges"/*.TXT "$work/c/LOGC.TXT" "$com/FLOOR.COM" "$com/WIB.COM" "$c/"
    PATH="$PATH:/sbin:/usr/sbin" mkfs.fat -C -F 12 "$work/small.img" 360 >/dev/null
    {
        printf '@echo off\r\n'
        for name in "$edges"/*.TXT; do
            name=$(basename "$name" .TXT)
            for program in FLOOR WIB; do
                printf '%s %s.%s < %s.TXT > %s.%s\r\n' "$program" "$name" "${program:0:1}F" "$name" "$name" "${program:0:1}O"
            done
        done
        for program in FLOOR WIB; do
            printf 'if exist A:\\FULL.LOG del A:\\FULL.LOG\r\n'
            printf '%s A:\\FULL.LOG < LOGC.TXT > FULL.%sO\r\n' "$program" "${program:0:1}"
            printf 'copy A:\\FULL.LOG FULL.%sF > NUL\r\n' "${program:0:1}"
        done
        printf 'exit\r\n'
    } > "$c/CHECK.BAT"
    HOME="$work/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 600 \
        dosbox -conf tests/dos/dosbox.conf -c "mount c $c" -c "imgmount a $work/small.img -t floppy" -c 'c:' \
        -c 'C:\CHECK.BAT' > "$work/check.log" 2>&1
    for name in "$edges"/*.TXT FULL; do
        name=$(basename "$name" .TXT)
        for what in O F; do
            [[ -f $c/$name.F$what && -f $c/$name.W$what ]] || { echo "DOSBox left no output of $name" >&2; exit 1; }
            cmp -s "$c/$name.F$what" "$c/$name.W$what" ||
                { echo "FLOOR.COM and WIB.COM differ on $name under DOSBox: $([[ $what == O ]] && echo standard output || echo the file)" >&2; exit 1; }
        done
        number=$((number + 1))
    done
    grep -q 'Outpuf file is full' "$c/FULL.WO" || { echo "WIB.COM did not find the 360 KB floppy full" >&2; exit 1; }
    echo "FLOOR.COM writes what WIB.COM writes under DOSBox: $number inputs, the last on a floppy that fills"
}

run_dosbox() {
    local drives=(C A) runs=() round drive program form
    check_dosbox
    PATH="$PATH:/sbin:/usr/sbin" mkfs.fat -C -F 12 "$work/floppy.img" 2880 >/dev/null
    {
        printf '@echo off\r\n'
        for ((round = 0; round < rounds; ++round)); do
            for form in "${forms[@]}"; do
                for drive in "${drives[@]}"; do
                    for program in "${programs[@]}"; do
                        timed_run "$program" "$drive" "$form"
                        runs+=("$form.$program.$drive")
                    done
                done
            done
        done
        printf 'exit\r\n'
    } > "$work/c/RUN.BAT"
    printf '[cpu]\ncore=normal\ncycles=fixed %s\n' "$cycles" > "$work/cycles.conf"
    rm -f "$work/c/TIMES.TXT"
    HOME="$work/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 3600 \
        dosbox -conf tests/dos/dosbox.conf -conf "$work/cycles.conf" -c "mount c $work/c" \
        -c "imgmount a $work/floppy.img -t floppy" -c 'c:' -c 'C:\RUN.BAT' > "$work/dosbox.log" 2>&1
    collect "$work/c/TIMES.TXT" dosbox "${runs[@]}"
    echo "DOSBox $(dosbox --version 2>/dev/null | sed -n 's/^DOSBox version \([^,]*\),.*/\1/p'), cycles=fixed $cycles, 1 MiB log-like input in each form on C:, standard output NUL, $rounds rounds"
    echo
    table dosbox "C=mounted folder (C:)" "A=2.88 MB floppy image (A:)"
}

run_freedos() {
    if [[ -z ${WIB_FREEDOS_IMAGE:-} ]]; then
        echo "FreeDOS: skipped: WIB_FREEDOS_IMAGE does not name the FreeDOS boot floppy"
        return
    fi
    if ! command -v qemu-system-i386 >/dev/null; then
        echo "FreeDOS: skipped: qemu-system-i386 is missing (Debian: qemu-system-x86)"
        return
    fi
    if ! command -v mcopy >/dev/null; then
        echo "FreeDOS: skipped: mtools are missing (Debian: mtools)"
        return
    fi
    [[ -f $WIB_FREEDOS_IMAGE ]] || { echo "FreeDOS: WIB_FREEDOS_IMAGE names no file: $WIB_FREEDOS_IMAGE" >&2; exit 1; }
    local drives=(C B) boot drive program form i clock="the host's clock"
    [[ -n ${WIB_FREEDOS_ICOUNT:-} ]] && clock="counted clock (-icount shift=$WIB_FREEDOS_ICOUNT)"
    local boot_script=bench/dos/freedos_boot.sh
    "$boot_script" disk "$work/disk.img" 20
    mcopy -i "$work/disk.img@@32256" "$work/c/"{WIB,WIB1,FLOOR,TICKS,QEXIT}.COM "$work/c/"LOG{1,8,C,64}.TXT ::
    for ((boot = 0; boot < boots; ++boot)); do
        local runs=()
        {
            printf '@echo off\r\n'
            # The first runs of a boot translate the kernel's code for QEMU.
            for program in "${programs[@]}"; do
                printf 'C:\\%s.COM C:\\WARM.LOG < C:\\LOG64.TXT > NUL\r\n' "$program"
            done
            for form in "${forms[@]}"; do
                for drive in "${drives[@]}"; do
                    for ((i = 0; i < ${#programs[@]}; ++i)); do
                        program=${programs[(i + boot) % ${#programs[@]}]}
                        timed_run "$program" "$drive" "$form"
                        runs+=("$form.$program.$drive")
                    done
                done
            done
            printf 'C:\\QEXIT\r\n'
        } > "$work/boot.bat"
        cp "$work/disk.img" "$work/boot_disk.img"
        PATH="$PATH:/sbin:/usr/sbin" mkfs.fat -C -F 12 "$work/boot_floppy.img" 2880 >/dev/null
        "$boot_script" boot "$WIB_FREEDOS_IMAGE" "$work/boot.bat" "$work/boot_disk.img" "$work/boot_floppy.img"
        mcopy -i "$work/boot_disk.img@@32256" ::TIMES.TXT "$work/times.txt"
        collect "$work/times.txt" freedos "${runs[@]}"
        rm -f "$work/boot_disk.img" "$work/boot_floppy.img" "$work/times.txt"
    done
    echo "FreeDOS under $(qemu-system-i386 --version | sed -n '1s/ emulator//p'), TCG, $clock, 1 MiB log-like input in each form on C:, standard output NUL, boots: $boots, one round each"
    echo
    table freedos "C=FAT16 hard disk (C:)" "B=2.88 MB floppy image (B:)"
}

run_check() { check_dosbox; }

for system in "${systems[@]}"; do
    "run_$system"
    echo
done
