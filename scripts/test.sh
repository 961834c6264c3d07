#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo
cd "$top/build-test"
ctest --output-on-failure -j2
