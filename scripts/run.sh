#!/usr/bin/env bash
# Installs what is needed, builds the dashboard and starts it.
#
# Without a modem attached it starts the modem simulator and points the
# program at it; on a desktop, lines typed here or piped in go to the
# simulator (/help lists its commands). Without a display it runs the program under Xvfb,
# writes a screenshot once the start-up has settled, says where, and exits.
# Arguments go to the program (for example --page 3).
# CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

headless=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  headless=1
  if ! command -v xvfb-run >/dev/null || ! command -v Xvfb >/dev/null; then
    echo "run.sh: there is no display (DISPLAY and WAYLAND_DISPLAY are unset) and no Xvfb to run the" \
         "dashboard without one. Install the packages xvfb and xauth (scripts/setup.sh does), or run it" \
         "on a desktop." >&2
    exit 1
  fi
fi

# An optimised build without debug information, which takes a third less
# compile time; at -O2, as ever (GCC 12 warns about other code at -O3).
build=build/run
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DTWL_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target tarnwell twl-modemsim

# Where the build put the two programs (CMake writes the list when it configures).
program=$(sed -n 's/^tarnwell=//p' "$build/programs.txt")
simulator=$(sed -n 's/^twl-modemsim=//p' "$build/programs.txt")
for p in "$program" "$simulator"; do
  [ -n "$p" ] && [ -x "$p" ] || { echo "run.sh: the build made no program '$p' (see $build/programs.txt)" >&2; exit 1; }
done

# A modem of the kinds config.ini names ("VID_xxxx&PID_yyyy") on the USB bus.
modem_attached() {
  local ids id vid pid dev
  ids=$(grep -ioE 'VID_[0-9A-F]{4}&PID_[0-9A-F]{4}' resources/config.ini | tr 'A-F' 'a-f' | sort -u)
  for dev in /sys/bus/usb/devices/*; do
    [ -r "$dev/idVendor" ] && [ -r "$dev/idProduct" ] || continue
    vid=$(cat "$dev/idVendor"); pid=$(cat "$dev/idProduct")
    for id in $ids; do
      [ "$id" = "vid_${vid}&pid_${pid}" ] && return 0
    done
  done
  return 1
}

sim_pid=""
sim_dir=""
program_pid=""
echo_pid=""
cleanup() {
  if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
    kill -TERM "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
  fi
  if [ -n "$echo_pid" ]; then
    kill "$echo_pid" 2>/dev/null || true
  fi
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  if [ -n "$sim_dir" ]; then
    rm -rf "$sim_dir"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -z "${TWL_DEV_ROOT:-}" ] && ! modem_attached; then
  sim_dir=$(mktemp -d)
  # The simulator reads its commands from this pipe, held open here (fd 9).
  mkfifo "$sim_dir/in"
  "$simulator" --radio-on <"$sim_dir/in" >"$sim_dir/out" 2>"$sim_dir/err" &
  sim_pid=$!
  exec 9>"$sim_dir/in"
  for _ in $(seq 100); do
    grep -q '^TWL_DEV_ROOT=' "$sim_dir/out" 2>/dev/null && break
    kill -0 "$sim_pid" 2>/dev/null || { cat "$sim_dir/err" >&2; exit 1; }
    sleep 0.1
  done
  grep -q '^TWL_DEV_ROOT=' "$sim_dir/out" || { echo "run.sh: the modem simulator did not start" >&2; exit 1; }
  # shellcheck disable=SC2046
  export $(grep '^TWL_DEV_ROOT=' "$sim_dir/out")
  echo "No modem attached: the dashboard runs against the modem simulator."
fi

if [ "$headless" = 1 ]; then
  shot="$PWD/$build/tarnwell-screenshot.png"
  rm -f "$shot"
  status=0
  xvfb-run -a "$program" --screenshot "$shot" "$@" || status=$?
  if [ "$status" != 0 ]; then
    echo "run.sh: the dashboard ended with status $status under Xvfb" >&2
    exit "$status"
  fi
  echo "No display: the dashboard ran under Xvfb; its window is in $shot"
  exit 0
fi

if [ -z "$sim_pid" ]; then
  status=0
  "$program" "$@" || status=$?
  exit "$status"
fi

# The program on the desktop; what is typed here, or comes through a pipe,
# drives the simulator. No input (/dev/null, a closed stdin) leaves the run to
# the window.
"$program" "$@" &
program_pid=$!
tail -n 0 -f "$sim_dir/err" >&2 &
echo_pid=$!
if [ -t 0 ]; then
  echo "Type simulator commands here (/sms +4915550100 Hello, /call +4915550100, /help lists them)."
fi
status=""
partial=""
while [ -z "$status" ]; do
  line=""
  if ! kill -0 "$program_pid" 2>/dev/null; then
    wait "$program_pid" && status=0 || status=$?
  elif IFS= read -r -t 1 line; then
    printf '%s\n' "$partial$line" >&9
    partial=""
  elif [ $? -gt 128 ]; then
    partial+=$line  # timed out within a line that is still coming
  else
    # End of input; a last line without its line end still counts.
    if [ -n "$partial$line" ]; then printf '%s\n' "$partial$line" >&9; fi
    wait "$program_pid" && status=0 || status=$?  # the window closes the run
  fi
done
program_pid=""
exit "$status"
