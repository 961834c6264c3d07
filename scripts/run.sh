#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tessaryn from its program
# folder (the folder that holds help/ and Skins/; list files go to data/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
# Only the program and its command-line tool: the tests and benchmarks have
# builds of their own (scripts/test.sh, bench/run).
"$top/scripts/build.sh" build -DCMAKE_BUILD_TYPE=Release -DTESSARYN_TESTS=OFF -DTESSARYN_BENCH=OFF
args=()
for a in "$@"; do
    # File names given on the command line stay valid after the change of folder.
    if [ -e "$a" ]; then args+=("$(realpath "$a")"); else args+=("$a"); fi
done
cd "$top/build/stage/lib/tessaryn"
exec ./tessaryn "${args[@]}"
