#!/usr/bin/env bash
# Builds the whole program and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan, no benchmarks) and runs every test.
# Any report fails the test that caused it. Leaks inside system libraries we
# cannot fix (fontconfig, the X and GL stacks) are listed in
# tests/lsan-suppressions.txt; reports from our own code are never hidden.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$top" -B "$top/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DTESSARYN_SANITIZE=ON -DTESSARYN_BENCH=OFF >/dev/null
cmake --build "$top/build-asan"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$top/tests/lsan-suppressions.txt:print_suppressions=0"
cd "$top/build-asan"
ctest --output-on-failure -j2 "$@"
