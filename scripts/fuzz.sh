#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (build-fuzz) and runs each
# for a bounded time: first over the saved regression inputs, then fuzzing
# from the seed corpus. Usage: scripts/fuzz.sh [SECONDS PER TARGET] [TARGET...]
# (60 seconds by default, every target by default). Fails when any target
# finds a crash, a hang, a leak or an allocation beyond the limit; the input
# that did it is left in build-fuzz/artifacts/<target>/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build=$top/build-fuzz

cmake -S "$top/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for t in "$top"/fuzz/fuzz_*.cpp; do targets+=("$(basename "$t" .cpp)"); done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
for t in "${targets[@]}"; do
    corpus=$build/corpus/$t
    artifacts=$build/artifacts/$t
    mkdir -p "$corpus" "$artifacts"
    log=$build/$t.log
    : >"$log"
    limits=(-rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10 -artifact_prefix="$artifacts/")
    ok=1
    # Inputs that once failed must keep passing.
    regressions=("$top/fuzz/regressions/$t"/*)
    if [ -e "${regressions[0]}" ]; then
        if ! "$build/$t" "${limits[@]}" "${regressions[@]}" >>"$log" 2>&1; then
            ok=0
        fi
    fi
    if [ $ok -eq 1 ] &&
        ! "$build/$t" "${limits[@]}" -max_total_time="$seconds" -print_final_stats=1 \
            "$corpus" "$top/fuzz/corpus/$t" >>"$log" 2>&1; then
        ok=0
    fi
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
    if [ $ok -eq 1 ]; then
        echo "$t: ok, ${runs:-0} runs in ${seconds} s"
    else
        echo "$t: FAILED (log: $log)"
        grep -E 'ERROR|SUMMARY|check failed|Test unit written' "$log" | head -5 | sed 's/^/    /'
        failed+=("$t")
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing failed: ${failed[*]}"
    exit 1
fi
