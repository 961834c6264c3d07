#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest: once
# in the normal build, once more with AddressSanitizer and
# UndefinedBehaviorSanitizer, then every fuzz target for a short time.
# Set TESSARYN_QUICK=1 to run only the normal build's tests.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd "$top/build-test" && ctest --output-on-failure -j2)
if [ "${TESSARYN_QUICK:-0}" = 1 ]; then
    exit 0
fi

echo "== sanitizer build"
"$top/scripts/test-asan.sh"

echo "== fuzzing, ${TESSARYN_FUZZ_SECONDS:-15} s per target"
"$top/scripts/fuzz.sh" "${TESSARYN_FUZZ_SECONDS:-15}"
