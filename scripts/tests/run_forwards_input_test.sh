#!/usr/bin/env bash
# scripts/run.sh on a desktop with the simulator: the lines that reach its
# standard input through a pipe go to the simulator, and no input at all
# (/dev/null) leaves the run to the program.
#   run_forwards_input_test.sh <source dir>
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tree with the script as it is; the set-up, the build and both programs
# are stand-ins. The simulator records what it is sent; the program ends once
# the simulator has the line it waits for (TWL_WAIT_FOR), at once without one.
mkdir -p "$work/tree/scripts" "$work/tree/resources" "$work/tree/build/run" "$work/bin" "$work/dev"
cp "$source_dir/scripts/run.sh" "$work/tree/scripts/"
: >"$work/tree/resources/config.ini"
printf '#!/usr/bin/env bash\nexit 0\n' >"$work/tree/scripts/setup.sh"
printf '#!/usr/bin/env bash\nexit 0\n' >"$work/bin/cmake"
cat >"$work/bin/sim" <<STUB
#!/usr/bin/env bash
echo "TWL_DEV_ROOT=$work/dev"
while IFS= read -r line; do printf '%s\n' "\$line" >>"$work/dev/commands"; done
STUB
cat >"$work/bin/program" <<'STUB'
#!/usr/bin/env bash
[ -n "${TWL_WAIT_FOR:-}" ] || exit 0
until grep -qxF -- "$TWL_WAIT_FOR" "$TWL_DEV_ROOT/commands" 2>/dev/null; do sleep 0.05; done
STUB
chmod +x "$work/bin/"*
printf 'tarnwell=%s\ntwl-modemsim=%s\n' "$work/bin/program" "$work/bin/sim" >"$work/tree/build/run/programs.txt"

fail() { echo "FAILED: $*"; echo "--- stdout"; cat "$work/out"; echo "--- stderr"; cat "$work/err"; exit 1; }
run() {
  env -u TWL_DEV_ROOT DISPLAY=:0 PATH="$work/bin:$PATH" timeout 60 bash "$work/tree/scripts/run.sh" \
    >"$work/out" 2>"$work/err"
}

status=0
printf '/sms +4915550100 Hello\n/call +4915550100' | TWL_WAIT_FOR=/call\ +4915550100 run || status=$?
[ "$status" != 124 ] || fail "the piped commands never reached the simulator"
[ "$status" = 0 ] || fail "exit status $status"
[ "$(cat "$work/dev/commands")" = $'/sms +4915550100 Hello\n/call +4915550100' ] || fail "commands: $(cat "$work/dev/commands")"

status=0
run </dev/null || status=$?
[ "$status" = 0 ] || fail "without input: exit status $status"
echo "run.sh forwards piped input to the simulator"
