#!/usr/bin/env bash
# The soak's strength: each patch under program/soak_tests/mutations undoes
# one mend. For each, the script applies it, builds soak_tests, runs the
# fixed seeds of the test run (each with its classes, 40 steps) in order, then
# TWL_MUT_MORE further seeds of all classes (default 0), stops at the first
# failing seed, reverts the patch and prints a table: found or not, after
# how many seeds, by which invariant.
#   bash scripts/soak-mutations.sh                    # every mutation
#   bash scripts/soak-mutations.sh store-reference    # the named ones
#   TWL_MUT_MORE=200 bash scripts/soak-mutations.sh   # also 200 more seeds (from 1000)
# The worktree must have no changes to the files a patch touches.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/test
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
more=${TWL_MUT_MORE:-0}
dir=program/soak_tests/mutations
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for p in "$dir"/*.patch; do names+=("$(basename "$p" .patch)"); done
fi

# The fixed seeds and their classes, as program/soak_tests/CMakeLists.txt has them:
# runs[i] the classes of fixed[i].
cmakelists=program/soak_tests/CMakeLists.txt
older=$(sed -n 's/^set(_soak_older_classes "\(.*\)")$/\1/p' "$cmakelists")
export TWL_SOAK_SKIP=${TWL_SOAK_SKIP-$(sed -n 's/^set(_soak_fixed_skip "\(.*\)")$/\1/p' "$cmakelists")}
fixed=()
runs=()
for run in $(sed -n 's/^set(_soak_fixed_runs \(.*\))$/\1/p' "$cmakelists" | tr -d '"'); do
  cls=${run%%:*}
  [ "$cls" = older ] && cls=$older
  for s in $(echo "${run#*:}" | tr ',' ' '); do
    fixed+=("$s")
    runs+=("$cls")
  done
done
[ -n "$older" ] && [ ${#fixed[@]} -gt 0 ] || { echo "no fixed seeds found in $cmakelists" >&2; exit 2; }

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTWL_SANITIZE=ON -DTWL_BUILD_TESTS=ON "${launcher[@]}" >/dev/null

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TWL_SOAK_STEPS=40
logs=$(mktemp -d)
applied=""
cleanup() {
  if [ -n "$applied" ]; then git apply -R "$dir/$applied.patch" || echo "could not revert $applied" >&2; fi
  rm -rf "$logs"
}
trap cleanup EXIT

# Runs the seeds a batch of $jobs at a time, each with its classes (the
# second half of the arguments, after "--"; one word "all" for every seed
# when there is no "--"); echoes "<seeds run> <failing seed>" at the first
# batch with a failure, else "<seeds run> -".
run_seeds() {
  local seeds=() classes=() ran=0 half=0
  for a in "$@"; do
    if [ "$a" = -- ]; then half=1; elif [ $half = 0 ]; then seeds+=("$a"); else classes+=("$a"); fi
  done
  for ((i = 0; i < ${#seeds[@]}; i += jobs)); do
    local batch=("${seeds[@]:i:jobs}")
    for ((k = 0; k < ${#batch[@]}; k++)); do
      local s=${batch[k]} cls=${classes[i + k]:-all}
      echo "TWL_SOAK_SEEDS=$s TWL_SOAK_CLASSES=$cls '$build/program/soak_tests/soak_tests' >'$logs/$s.log' 2>&1 || true"
    done | xargs -d '\n' -P "$jobs" -I{} sh -c {}
    for s in "${batch[@]}"; do
      ran=$((ran + 1))
      if ! grep -q "SOAK PASS seed $s\$" "$logs/$s.log"; then
        echo "$ran $s"
        return
      fi
    done
  done
  echo "$ran -"
}

table=()
for name in "${names[@]}"; do
  patch="$dir/$name.patch"
  [ -f "$patch" ] || { echo "no mutation $patch" >&2; exit 2; }
  git apply "$patch"
  applied=$name
  if ! cmake --build "$build" --parallel "$jobs" --target soak_tests >"$logs/build.log" 2>&1; then
    table+=("$name|did not build|-|-|see its patch")
  else
    read -r ran seed < <(run_seeds "${fixed[@]}" -- "${runs[@]}")
    where="fixed seeds"
    if [ "$seed" = - ] && [ "$more" -gt 0 ]; then
      read -r extra seed < <(run_seeds $(seq 1000 $((999 + more))))
      ran=$((ran + extra))
      where="fixed seeds, then seeds from 1000 (all classes)"
    fi
    if [ "$seed" = - ]; then
      table+=("$name|not found|-|$ran|-")
    else
      broken=$(grep -m1 -A1 "broke at" "$logs/$seed.log" | tail -1 | sed 's/^ *//' | cut -c1-160)
      table+=("$name|found|$seed|$ran|${broken:-the run ended early}")
    fi
    echo "$name: ${table[-1]#*|} ($where)" >&2
  fi
  git apply -R "$patch"
  applied=""
done
# The build matches the tree again.
cmake --build "$build" --parallel "$jobs" --target soak_tests >/dev/null

echo "| mutation | result | seed | seeds run | invariant broken |"
echo "|---|---|---|---|---|"
for row in "${table[@]}"; do echo "| ${row//|/ | } |"; done
