#!/usr/bin/env bash
# scripts/run.sh with no display and no Xvfb: it says so and fails at once,
# before it builds anything, instead of failing late or hanging.
#   run_without_display_test.sh <source dir>
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tree with the script as it is and a set-up that has nothing to install.
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$source_dir/scripts/run.sh" "$work/tree/scripts/"
printf '#!/usr/bin/env bash\nexit 0\n' >"$work/tree/scripts/setup.sh"
# Every program of the system but Xvfb and xvfb-run, the first of a name on
# the search path; linked by one ln per folder (one per program took most of
# the test's time).
declare -A seen=([Xvfb]=1 [xvfb-run]=1)
for dir in /usr/local/bin /usr/bin /bin; do
  links=()
  for p in "$dir"/*; do
    [ -e "$p" ] || [ -L "$p" ] || continue
    name=${p##*/}
    [ -z "${seen[$name]:-}" ] || continue
    seen[$name]=1
    links+=("$p")
  done
  [ ${#links[@]} = 0 ] || ln -s -t "$work/bin" -- "${links[@]}"
done

status=0
env -i HOME="$work" PATH="$work/bin" timeout 60 bash "$work/tree/scripts/run.sh" \
  </dev/null >"$work/out" 2>"$work/err" || status=$?

fail() { echo "FAILED: $*"; echo "--- stdout"; cat "$work/out"; echo "--- stderr"; cat "$work/err"; exit 1; }
[ "$status" != 124 ] || fail "run.sh hung"
[ "$status" = 1 ] || fail "exit status $status, expected 1"
grep -q "no display" "$work/err" || fail "no word of the missing display"
grep -q "Xvfb" "$work/err" || fail "no word of Xvfb"
[ ! -e "$work/tree/build" ] || fail "it started a build"
echo "run.sh without display and Xvfb: refused at once"
