#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tessaryn from its program
# folder (the folder that holds help/ and Skins/; list files go to data/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" build -DCMAKE_BUILD_TYPE=Release
args=()
for a in "$@"; do
    # File names given on the command line stay valid after the change of folder.
    if [ -e "$a" ]; then args+=("$(realpath "$a")"); else args+=("$a"); fi
done
cd "$top/build/stage/lib/tessaryn"
exec ./tessaryn "${args[@]}"
