#!/usr/bin/env bash
# Times wib.exe against its one-byte build through a Windows pipe, under Wine.
#
#   bench/windows/run.sh [ROUNDS]     ROUNDS timed rounds (default 3)
#
# Configures and builds the windows preset (its tree is build/windows; set
# WIB_WINDOWS_BUILD for another), then runs bench/windows/pipe_bench.cpp
# through the build's Wine wrapper. The one-byte build takes about a minute
# per round under Wine. Wine makes every pipe call slow, so only the ratio
# means something here, not the absolute figures.
set -euo pipefail
cd "$(dirname "$0")/../.."

rounds=${1:-3}
build=${WIB_WINDOWS_BUILD:-build/windows}

cmake --preset windows -B "$build" >/dev/null
cmake --build "$build" -j2 --target wib wib_one_byte_reads wib_pipe_bench >/dev/null

# Under Wine the Unix tree is drive Z:.
windows_path() { printf 'Z:%s' "$(realpath "$1")" | tr / '\\'; }

"$build/wine-run" "$build/tests/e2e/windows/wib_pipe_bench.exe" \
    "$(windows_path "$build/wib.exe")" "$(windows_path "$build/wib_one_byte_reads.exe")" "$rounds"
