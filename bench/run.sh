#!/usr/bin/env bash
# Measures wib against the limits of its contract and prints one table.
#
#   bench/run.sh [RUNS]          RUNS timed runs per figure (default 5)
#   bench/run.sh pinned [PAIRS]  processor time against the floor, pinned (default 11 pairs)
#   bench/run.sh count           user-space instructions per piece (cachegrind)
#
# Builds the release preset, makes the corpora with bench/make_corpus.cpp
# (log-like lines in three forms: LF only, one line in 8 CR LF, every line
# CR LF; lines of 2000 characters in LF and in CR LF), builds the contract
# floor (bench/contract_floor.c) and times each command RUNS times: the
# median, with the fastest and slowest run as its spread. The build that
# reads one byte per system read is timed on a prefix (it would take minutes
# on the whole corpus); its MB/s compare all the same.
# Every mode first checks, with bench/check_floor.sh, that the floor writes
# what wib writes to both outputs on a table of edge inputs, from a file and
# through a pipe, and on a medium that fills: a difference ends the bench.
# Needs g++, gcc, cmake, ninja, strace, and /usr/bin/time (Debian: time);
# the pinned mode taskset (util-linux) and a tmpfs, the count valgrind.
# WIB_BENCH_CPUS names the processors of the pinned mode (default 0,1).
# WIB_BENCH_WIB names the wib to measure, with its one-byte build beside it
# (default the release build's; build/static/target/wib is the static one).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=disk
case ${1:-} in
    pinned) mode=pinned; shift ;;
    count) mode=count; shift ;;
esac
runs=${1:-5}
one_byte_runs=3
MIB=1048576

cmake --preset release >/dev/null
cmake --build --preset release -j2 >/dev/null
build=build/release
wib=${WIB_BENCH_WIB:-$build/wib}
one_byte=$(dirname "$wib")/wib_one_byte_reads

# The output file goes to the disk that holds the build, like a log would;
# the pinned mode and the count keep everything on a tmpfs instead.
if [[ $mode == disk ]]; then
    work=$(mktemp -d "$build/bench.XXXXXX")
else
    work=$(mktemp -d "${WIB_BENCH_TMPFS:-/dev/shm}/wib-bench.XXXXXX")
    [[ $(stat -f -c %T "$work") == tmpfs ]] || { echo "$work is not on a tmpfs: set WIB_BENCH_TMPFS" >&2; exit 1; }
fi
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++20 -o "$work/make_corpus" bench/make_corpus.cpp
gcc -O2 -o "$work/contract_floor" bench/contract_floor.c
floor=$work/contract_floor
out=$work/out.log

bench/check_floor.sh "$work/make_corpus" "$floor" "$wib"

# Pieces of at most 511 bytes: a line of n characters and its LF makes n/511 + 1.
# The CR bytes are dropped before the count.
pieces() { LC_ALL=C awk '{ gsub("\r", ""); n += int(length($0) / 511) + 1 } END { print n }' "$1"; }

# Processor time (user + system seconds) of the program alone, reading the
# input $2 the way $3 (pipe or file): "$1" is wib or the floor.
processor_seconds() {
    local program=$1 input=$2 way=$3 report=$work/times
    rm -f "$out"
    if [[ $way == pipe ]]; then
        cat "$input" | (TIMEFORMAT='%3U %3S' && time "$program" "$out" > /dev/null) 2> "$report"
    else
        (TIMEFORMAT='%3U %3S' && time "$program" "$out" < "$input" > /dev/null) 2> "$report"
    fi
    awk '{ print $1 + $2 }' "$report"
}

# Pinned mode: wib and the floor in turn, PAIRS times, on the 64 MiB log in
# each form and 128 MiB of long lines in LF and CR LF, each through a pipe
# and from a file, with every process of the pipeline on the processors of
# WIB_BENCH_CPUS and the output file on a tmpfs, so that neither the disk's
# write-back nor the other processors' load lands in the ratio. Prints the
# median of the pairs' ratios of processor time (wib over floor) and their
# spread, one row per corpus, form and way.
if [[ $mode == pinned ]]; then
    pairs=${1:-11}
    cpus=${WIB_BENCH_CPUS:-0,1}
    export -f processor_seconds
    export work out
    printf '| corpus | form | way | wib s median | floor s median | wib / floor median | its spread | pairs |\n'
    printf '|---|---|---|---|---|---|---|---|\n'
    for corpus_form in log.lf log.crlf8 log.crlf long.lf long.crlf; do
        corpus=${corpus_form%.*} form=${corpus_form#*.}
        size=$((64 * MIB))
        [[ $corpus == long ]] && size=$((128 * MIB))
        "$work/make_corpus" "$corpus" "$size" "$form" > "$work/input"
        cat "$work/input" > /dev/null
        for way in pipe file; do
            ratios=() wibs=() floors=()
            for ((pair = 0; pair < pairs; pair++)); do
                # The order alternates, so that a drift of the load falls on both.
                if ((pair % 2 == 0)); then
                    f=$(taskset -c "$cpus" bash -c 'processor_seconds "$0" "$1" "$2"' "$floor" "$work/input" "$way")
                    w=$(taskset -c "$cpus" bash -c 'processor_seconds "$0" "$1" "$2"' "$wib" "$work/input" "$way")
                else
                    w=$(taskset -c "$cpus" bash -c 'processor_seconds "$0" "$1" "$2"' "$wib" "$work/input" "$way")
                    f=$(taskset -c "$cpus" bash -c 'processor_seconds "$0" "$1" "$2"' "$floor" "$work/input" "$way")
                fi
                wibs+=("$w") floors+=("$f")
                ratios+=("$(awk -v w="$w" -v f="$f" 'BEGIN { printf "%.3f", w / f }')")
            done
            median() { printf '%s\n' "$@" | sort -g | awk '{ r[NR] = $1 } END { printf "%s", r[int((NR + 1) / 2)] }'; }
            spread=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ r[NR] = $1 } END { printf "%s-%s", r[1], r[NR] }')
            printf '| %s | %s | %s | %s | %s | %s | %s | %d |\n' "$corpus" "$form" "$way" "$(median "${wibs[@]}")" \
                "$(median "${floors[@]}")" "$(median "${ratios[@]}")" "$spread" "$pairs"
        done
    done
    exit 0
fi

# Count: user-space instructions per piece of wib and of the floor on an
# 8 MiB log in each form, through a pipe and from a file, with cachegrind;
# the same figure on every run. Also the largest shares of wib's count, by
# function, on the CR LF log from a file.
if [[ $mode == count ]]; then
    printf '| form | way | wib / piece | floor / piece | wib / floor | pieces |\n'
    printf '|---|---|---|---|---|---|\n'
    for form in lf crlf8 crlf; do
        "$work/make_corpus" log $((8 * MIB)) "$form" > "$work/log8"
        count_pieces=$(pieces "$work/log8")
        for way in pipe file; do
            declare -A per_piece=()
            for program in "$wib" "$floor"; do
                if [[ $way == pipe ]]; then
                    cat "$work/log8" | valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file="$work/cg.out" \
                        "$program" "$out" > /dev/null 2> "$work/cg.log"
                else
                    valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file="$work/cg.out" \
                        "$program" "$out" < "$work/log8" > /dev/null 2> "$work/cg.log"
                fi
                per_piece[$program]=$(awk -v pieces="$count_pieces" '/I *refs:/ { gsub(",", "", $NF); printf "%.1f", $NF / pieces }' "$work/cg.log")
                [[ $program == "$wib" && $form == crlf && $way == file ]] && cp "$work/cg.out" "$work/cg.wib.out"
            done
            awk -v form="$form" -v way="$way" -v w="${per_piece[$wib]}" -v f="${per_piece[$floor]}" -v n="$count_pieces" \
                'BEGIN { printf "| %s | %s | %.1f | %.1f | %.2f | %d |\n", form, way, w, f, w / f, n }'
        done
    done
    echo
    echo "wib by function, every line CR LF from a file, per piece:"
    count_pieces=$(pieces "$work/log8")
    cg_annotate "$work/cg.wib.out" 2> /dev/null |
        awk -v pieces="$count_pieces" 'match($0, /^ *[0-9,]+ \( *[0-9.]+%\) +/) && !/PROGRAM TOTALS/ {
            n = $1; gsub(",", "", n)
            if (n / pieces >= 1) printf "  %6.1f per piece  %s\n", n / pieces, substr($0, RLENGTH + 1) }'
    exit 0
fi

"$work/make_corpus" log $((256 * MIB)) > "$work/log256"
head -c $((64 * MIB)) "$work/log256" > "$work/log"
head -c $((1 * MIB)) "$work/log256" > "$work/log1"
head -c $((4 * MIB)) "$work/log256" > "$work/log_prefix"
"$work/make_corpus" long $((16 * MIB)) > "$work/long"
head -c $((1 * MIB)) "$work/long" > "$work/long1"
head -c $((2 * MIB)) "$work/long" > "$work/long_prefix"
head -c $((128 * 1024)) "$work/log256" > "$work/log_tiny"
head -c $((128 * 1024)) "$work/long" > "$work/long_tiny"
# The same log with every line in CR LF: wib's users' own form.
"$work/make_corpus" log $((64 * MIB)) crlf > "$work/log_crlf"
head -c $((1 * MIB)) "$work/log_crlf" > "$work/log_crlf1"
head -c $((4 * MIB)) "$work/log_crlf" > "$work/log_crlf_prefix"
head -c $((128 * 1024)) "$work/log_crlf" > "$work/log_crlf_tiny"

# The commands, each on the input file $1.
wib_pipe() { cat "$1" | "$wib" "$out" > /dev/null; }
wib_file() { "$wib" "$out" < "$1" > /dev/null; }
one_byte_pipe() { cat "$1" | "$one_byte" "$out" > /dev/null; }
floor_pipe() { cat "$1" | "$floor" "$out" > /dev/null; }
floor_file() { "$floor" "$out" < "$1" > /dev/null; }
cat_only() { cat "$1" > /dev/null; }

# Wall seconds of one run of command $1 on $2.
seconds() {
    # Each run makes the file anew: emptying the last run's file would cost
    # the one after it more than the one after a run on a short prefix. The
    # disk is idle when it starts: nothing of an earlier run is still being
    # written out or freed.
    rm -f "$out"
    sync
    local start=$EPOCHREALTIME
    "$1" "$2"
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }'
}

# "median fastest slowest" of the seconds given as arguments.
statistics() { printf '%s\n' "$@" | sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)], t[1], t[NR] }'; }

# System calls per piece of the command (traced alone) on $2.
syscalls_per_piece() {
    local command=$1 input=$2 trace=$work/trace
    case $command in
        wib_pipe) cat "$input" | strace -f -c -o "$trace" "$wib" "$out" > /dev/null ;;
        wib_file) strace -f -c -o "$trace" "$wib" "$out" < "$input" > /dev/null ;;
        one_byte_pipe) cat "$input" | strace -f -c -o "$trace" "$one_byte" "$out" > /dev/null ;;
        floor_pipe) cat "$input" | strace -f -c -o "$trace" "$floor" "$out" > /dev/null ;;
        floor_file) strace -f -c -o "$trace" "$floor" "$out" < "$input" > /dev/null ;;
        cat_only) strace -f -c -o "$trace" cat "$input" > /dev/null ;;
    esac
    awk -v pieces="$(pieces "$input")" '$NF == "total" { printf "%.3f", $4 / pieces }' "$trace"
}

# Peak resident memory of the command's own process, in KiB, on $2.
peak_kib() {
    local command=$1 input=$2 report=$work/time
    case $command in
        wib_pipe) cat "$input" | /usr/bin/time -v -o "$report" "$wib" "$out" > /dev/null ;;
        wib_file) /usr/bin/time -v -o "$report" "$wib" "$out" < "$input" > /dev/null ;;
        one_byte_pipe) cat "$input" | /usr/bin/time -v -o "$report" "$one_byte" "$out" > /dev/null ;;
        floor_pipe) cat "$input" | /usr/bin/time -v -o "$report" "$floor" "$out" > /dev/null ;;
        floor_file) /usr/bin/time -v -o "$report" "$floor" "$out" < "$input" > /dev/null ;;
        cat_only) /usr/bin/time -v -o "$report" cat "$input" > /dev/null ;;
    esac
    awk -F': ' '/Maximum resident set size/ { print $2 }' "$report"
}

# "median lowest highest" of the per-round ratios of time per byte: the
# command's ($1 seconds per round, over $2 bytes) to the yardstick's ($3 over
# $4 bytes) in the same round, for the rounds that both ran. Pairing the
# runs of one round keeps a change in the machine's load out of the ratio.
paired_ratios() {
    awk -v a="$1" -v ab="$2" -v b="$3" -v bb="$4" 'BEGIN {
        n = split(a, ta, " "); m = split(b, tb, " "); if (m < n) n = m
        for (i = 1; i <= n; i++) r[i] = (ta[i] / ab) / (tb[i] / bb)
        for (i = 2; i <= n; i++) for (j = i; j > 1 && r[j - 1] > r[j]; j--) { t = r[j]; r[j] = r[j - 1]; r[j - 1] = t }
        printf "%.2f %.2f %.2f\n", r[int((n + 1) / 2)], r[1], r[n]
    }'
}

mbps() { awk -v bytes="$1" -v seconds="$2" 'BEGIN { printf "%.1f", bytes / seconds / 1e6 }'; }

cat "$work/log256" "$work/long" "$work/log_crlf" > /dev/null  # into the page cache

# Each round runs every command once, so that a change in the machine's load
# falls on all of them alike.
commands=(floor_pipe floor_file wib_pipe wib_file one_byte_pipe cat_only)
declare -A speed times round_times input_bytes
rows=()
for corpus in log log_crlf long; do
    for ((round = 0; round < runs; round++)); do
        for command in "${commands[@]}"; do
            if [[ $command == one_byte_pipe ]]; then
                ((round < one_byte_runs)) || continue
                times[$command]+=" $(seconds "$command" "$work/${corpus}_prefix")"
            else
                times[$command]+=" $(seconds "$command" "$work/$corpus")"
            fi
        done
    done
    for command in "${commands[@]}"; do
        input=$work/$corpus tiny=$work/${corpus}1 count=$runs
        if [[ $command == one_byte_pipe ]]; then
            input=$work/${corpus}_prefix tiny=$work/${corpus}_tiny count=$one_byte_runs
        fi
        bytes=$(stat -c %s "$input")
        # shellcheck disable=SC2086 # the times are one word each
        read -r median fastest slowest < <(statistics ${times[$command]})
        round_times[$corpus.$command]=${times[$command]}
        input_bytes[$corpus.$command]=$bytes
        times[$command]=""
        speed[$corpus.$command]=$(mbps "$bytes" "$median")
        spread="$(mbps "$bytes" "$slowest")-$(mbps "$bytes" "$fastest")"
        rss="-"
        if [[ $corpus == log && $command == one_byte_pipe ]]; then
            rss="$(peak_kib "$command" "$work/log1") / - / -"
        elif [[ $corpus == log ]]; then
            rss="$(peak_kib "$command" "$work/log1") / $(peak_kib "$command" "$work/log") / $(peak_kib "$command" "$work/log256")"
        fi
        rows+=("$corpus|$command|$((bytes / MIB)) MiB|$count|${speed[$corpus.$command]}|$spread|$(syscalls_per_piece "$command" "$tiny")|$rss")
    done
done

# The floor of the same input kind is the yardstick: file rows against the
# floor reading the file, every other row against the floor reading a pipe.
printf '| corpus | command | input | runs | MB/s median | MB/s spread | time / floor | its spread | syscalls / piece | peak RSS KiB 1 / 64 / 256 MiB |\n'
printf '|---|---|---|---|---|---|---|---|---|---|\n'
for row in "${rows[@]}"; do
    IFS='|' read -r corpus command input count median spread calls rss <<< "$row"
    yardstick=floor_pipe
    [[ $command == *_file ]] && yardstick=floor_file
    read -r ratio lowest highest < <(paired_ratios "${round_times[$corpus.$command]}" \
        "${input_bytes[$corpus.$command]}" "${round_times[$corpus.$yardstick]}" "${input_bytes[$corpus.$yardstick]}")
    printf '| %s | %s | %s | %s | %s | %s | %s | %s-%s | %s | %s |\n' \
        "$corpus" "$command" "$input" "$count" "$median" "$spread" "$ratio" "$lowest" "$highest" "$calls" "$rss"
done

# How many times as fast as one_byte_pipe the command ran on the corpus,
# paired over the rounds of one_byte_pipe.
lead_over_one_byte() {
    local corpus=$1 command=$2 ratio lowest highest
    read -r ratio lowest highest < <(paired_ratios "${round_times[$corpus.one_byte_pipe]}" \
        "${input_bytes[$corpus.one_byte_pipe]}" "${round_times[$corpus.$command]}" "${input_bytes[$corpus.$command]}")
    printf '%s: %s is %s times as fast as one_byte_pipe (rounds: %s-%s)\n' "$corpus" "$command" "$ratio" "$lowest" "$highest"
}

for corpus in log log_crlf long; do
    lead_over_one_byte "$corpus" wib_pipe
    lead_over_one_byte "$corpus" floor_pipe  # the most that a program keeping the contract reaches
done
