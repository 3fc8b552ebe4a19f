#!/usr/bin/env bash
# Checks that a contract floor writes what wib writes, byte for byte, to
# standard output and to the file, and ends with the same status: on the
# table of edge inputs of bench/make_corpus.cpp (make_corpus edges), from a
# file and through a pipe, and with the file on a medium that fills (a
# file-size limit, which wib and the floors take as a full disk). A floor
# that differs is a failure of the bench, not a figure: it would measure
# another contract.
#
#   bench/check_floor.sh MAKE_CORPUS FLOOR WIB [WAYS]
#
# WAYS is "file pipe" (the default) or "file" alone, for programs built for
# another system whose pipes the host here does not answer as theirs do.
set -euo pipefail

make_corpus=$1 floor=$2 wib=$3
read -r -a ways <<< "${4:-file pipe}"
work=$(mktemp -d -t wib-floor-check.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/edges"
"$make_corpus" edges "$work/edges"
"$make_corpus" log 1048576 crlf > "$work/full.txt"

# Runs program $1 on input $3, read the way $2, with a file-size limit of
# $5 KiB (or none); its standard output, file and status under the name $4.
run() {
    local program=$1 way=$2 input=$3 name=$4 limit=${5:-unlimited}
    set +e
    (
        trap '' XFSZ
        ulimit -f "$limit"
        if [[ $way == file ]]; then
            exec "$program" "$work/$name.file" < "$input"
        fi
        cat "$input" | "$program" "$work/$name.file"
    ) | cat > "$work/$name.out"
    echo "${PIPESTATUS[0]}" > "$work/$name.status"
    set -e
}

# Fails the check when the two runs under the names $1 and $2 differ.
same() {
    local what
    for what in out file status; do
        if ! cmp -s "$work/$1.$what" "$work/$2.$what"; then
            echo "the floor $floor and $wib differ on $3: $(case $what in out) echo standard output ;; file) echo the file ;; status) echo the status ;; esac)" >&2
            exit 1
        fi
    done
}

checked=0
for input in "$work"/edges/*.TXT; do
    for way in "${ways[@]}"; do
        run "$floor" "$way" "$input" floor
        run "$wib" "$way" "$input" wib
        same floor wib "$(basename "$input") from a $way"
        checked=$((checked + 1))
    done
done
# A medium that fills: 100 KiB of room for the CR LF text of 1 MiB.
for way in "${ways[@]}"; do
    run "$floor" "$way" "$work/full.txt" floor 100
    run "$wib" "$way" "$work/full.txt" wib 100
    grep -q 'Outpuf file is full' "$work/wib.out" || { echo "$wib did not find the medium full" >&2; exit 1; }
    same floor wib "a full medium from a $way"
    checked=$((checked + 1))
done
echo "the floor writes what wib writes: $checked runs of edge inputs, ${ways[*]}"
