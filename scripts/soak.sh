#!/usr/bin/env bash
# Runs N more seeds of the soak (default 100) after the fixed ones, one
# process per core, and lists the failing seeds with their replay commands.
# TWL_SOAK_STEPS (40), TWL_SOAK_CLASSES (all) and TWL_SOAK_FIRST (1000) shape the runs.
set -euo pipefail
cd "$(dirname "$0")/.."

count=${1:-100}
build=build/test
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTWL_SANITIZE=ON -DTWL_BUILD_TESTS=ON "${launcher[@]}" >/dev/null
cmake --build "$build" --parallel "$jobs" --target soak_tests

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TWL_SOAK_STEPS=${TWL_SOAK_STEPS:-40}
export TWL_SOAK_CLASSES=${TWL_SOAK_CLASSES:-all}
first=${TWL_SOAK_FIRST:-1000}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

seq "$first" $((first + count - 1)) |
  xargs -P "$jobs" -I{} sh -c "TWL_SOAK_SEEDS={} '$build/program/soak_tests/soak_tests' >'$logs/{}.log' 2>&1 || true"

failed=0
for seed in $(seq "$first" $((first + count - 1))); do
  if ! grep -q "SOAK PASS seed $seed\$" "$logs/$seed.log"; then
    failed=$((failed + 1))
    broken=$(grep -m1 -A1 "broke at" "$logs/$seed.log" | tail -1 | sed 's/^ *//')
    echo "seed $seed: ${broken:-the run ended early (see its output when replayed)}"
    echo "  replay: TWL_SOAK_SEEDS=$seed TWL_SOAK_STEPS=$TWL_SOAK_STEPS TWL_SOAK_CLASSES=$TWL_SOAK_CLASSES $build/program/soak_tests/soak_tests"
  fi
done
echo "$count seeds of $TWL_SOAK_STEPS steps ($TWL_SOAK_CLASSES): $failed failed"
[ "$failed" -eq 0 ]
