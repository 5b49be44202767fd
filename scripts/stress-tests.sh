#!/usr/bin/env bash
# Runs test labels again and again while every core is kept busy, to catch
# tests that depend on timing. Builds like scripts/test.sh (build/test).
#   bash scripts/stress-tests.sh [REPEAT] [LABEL...]
# REPEAT runs (default 3) of the LABELs (default: e2e ui) at ctest
# -j$((2 * nproc)), as scripts/test.sh runs them, beside one busy process per
# core. Lists every test that failed and in how many runs; exits non-zero
# when any did.
# STRESS_LOAD=0 runs without the added load; STRESS_BUILD=0 skips the
# install and build.
set -euo pipefail
cd "$(dirname "$0")/.."

repeat=${1:-3}
shift || true
labels=("$@")
((${#labels[@]})) || labels=(e2e ui)
[[ $repeat =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [REPEAT] [LABEL...]" >&2; exit 2; }

build=build/test
jobs=$(nproc)
if [ "${STRESS_BUILD:-1}" != 0 ]; then
  bash scripts/setup.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTWL_SANITIZE=ON -DTWL_BUILD_TESTS=ON >/dev/null
  cmake --build "$build" --parallel "$jobs"
fi

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The load: one busy shell per core, at the tests' own priority.
load=()
stop_load() {
  if ((${#load[@]})); then
    kill "${load[@]}" 2>/dev/null || true
    # The killed loops end with a signal status, which is no failure here.
    wait "${load[@]}" 2>/dev/null || true
  fi
  load=()
}
trap stop_load EXIT
trap 'exit 130' INT TERM
if [ "${STRESS_LOAD:-1}" != 0 ]; then
  for _ in $(seq "$jobs"); do
    bash -c 'while :; do :; done' &
    load+=($!)
  done
fi

regex="^($(IFS='|'; echo "${labels[*]}"))\$"
logs=$build/stress
rm -rf "$logs"
mkdir -p "$logs"
failed_runs=0
for run in $(seq "$repeat"); do
  echo "== run $run of $repeat: labels ${labels[*]}, ctest -j$((jobs * 2)), ${#load[@]} busy processes"
  if ctest --test-dir "$build" -L "$regex" --output-on-failure --parallel "$((jobs * 2))" --timeout 300 \
       >"$logs/run$run.log" 2>&1; then
    tail -n 3 "$logs/run$run.log" | grep -E 'tests passed|Total Test' || true
  else
    failed_runs=$((failed_runs + 1))
    grep -E 'tests passed|Total Test' "$logs/run$run.log" || true
    cp "$build/Testing/Temporary/LastTestsFailed.log" "$logs/failed$run.txt" 2>/dev/null || true
    sed -n '/The following tests FAILED/,$p' "$logs/run$run.log"
  fi
done
stop_load

if ((failed_runs)); then
  echo "== $failed_runs of $repeat runs failed; runs that each test failed in (logs in $logs):"
  cat "$logs"/failed*.txt 2>/dev/null | cut -d: -f2- | sort | uniq -c | sort -rn
  exit 1
fi
echo "== all $repeat runs passed"
