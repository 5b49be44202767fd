#!/usr/bin/env bash
# Builds the fuzz targets with clang in build/fuzz and runs each for a while.
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
# SECONDS per target (default 60); TARGETs are names under fuzz/corpus (all
# of them by default). FUZZ_PARALLEL=N runs N targets at once (default 1).
# New inputs collect in build/fuzz/corpus/<target>, faults in
# build/fuzz/artifacts/<target>/; the last lines of each run's log are shown.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

seconds=${1:-60}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  for d in fuzz/corpus/*/; do targets+=("$(basename "$d")"); done
fi

build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTWL_FUZZ=ON \
  -DTWL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]/%/_fuzz}"

dict_for() {
  case "$1" in
    at_receive | reply_parsers | agent_reports) echo fuzz/dict/at.dict ;;
    *) [ -f "fuzz/dict/$1.dict" ] && echo "fuzz/dict/$1.dict" ;;
  esac
}

run_one() {
  local t=$1 log=$build/logs/$1.log
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t" "$build/logs"
  local args=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 -print_final_stats=1
              -artifact_prefix="$build/artifacts/$t/")
  local dict
  dict=$(dict_for "$t" || true)
  [ -n "$dict" ] && args+=(-dict="$dict")
  local seeds=(fuzz/corpus/"$t")
  [ -d "fuzz/regressions/$t" ] && seeds+=(fuzz/regressions/"$t")
  if "$build/fuzz/${t}_fuzz" "${args[@]}" "$build/corpus/$t" "${seeds[@]}" >"$log" 2>&1; then
    echo "== $t: clean; $(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$log" | tail -1)"
  else
    echo "== $t: FAILED (see $log and $build/artifacts/$t/)"
    grep -E 'ERROR|check failed|SUMMARY' "$log" | head -5
    return 1
  fi
}

export -f run_one dict_for
export build seconds
status=0
printf '%s\n' "${targets[@]}" | xargs -P "${FUZZ_PARALLEL:-1}" -I{} bash -c 'run_one {}' || status=1
exit $status
