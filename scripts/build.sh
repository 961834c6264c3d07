#!/usr/bin/env bash
# Configures and builds into the given folder (default: build) and lays out
# the program folder (binary, help pages, skins) below <folder>/stage.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
shift || true
cmake -S "$top" -B "$top/$dir" -G Ninja "$@" >/dev/null
cmake --build "$top/$dir"
cmake --install "$top/$dir" --prefix "$top/$dir/stage" >/dev/null
