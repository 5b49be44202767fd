#!/usr/bin/env bash
# Installs what is needed, builds with the sanitizers and runs the whole test suite.
# Extra arguments go to ctest (for example: -L unit, -R CommModule).
# CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs (default: one per core); the
# tests run twice as many at once (TWL_TEST_JOBS sets them): most of them spend
# half their time waiting for the simulator's and the program's answers.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=build/test
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTWL_SANITIZE=ON -DTWL_BUILD_TESTS=ON "${launcher[@]}" >/dev/null
cmake --build "$build" --parallel "$jobs"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure --parallel "${TWL_TEST_JOBS:-$((jobs * 2))}" --timeout 300 "$@"
