#!/usr/bin/env bash
# Installs what is needed, builds with the sanitizers and runs the whole test suite.
# Extra arguments go to ctest (for example: -L unit, -R CommModule).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTWL_SANITIZE=ON -DTWL_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 300 "$@"
