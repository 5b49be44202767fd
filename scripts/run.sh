#!/usr/bin/env bash
# Installs what is needed, builds the dashboard and starts it.
#
# Without a modem attached it starts the modem simulator and points the
# program at it. Without a display it runs the program under Xvfb, writes a
# screenshot once the start-up has settled, says where, and exits.
# Arguments go to the program (for example --page 3).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=build/run
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTWL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target tarnwell twl-modemsim

program="$build/app/tarnwell"
simulator="$build/tools/modemsim/twl-modemsim"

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
stop_simulator() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  [ -n "$sim_dir" ] && rm -rf "$sim_dir"
}
trap stop_simulator EXIT

if [ -z "${TWL_DEV_ROOT:-}" ] && ! modem_attached; then
  sim_dir=$(mktemp -d)
  # The simulator keeps running while its standard input stays open.
  mkfifo "$sim_dir/in"
  "$simulator" --radio-on <"$sim_dir/in" >"$sim_dir/out" 2>"$sim_dir/err" &
  sim_pid=$!
  exec 9>"$sim_dir/in"
  for _ in $(seq 100); do
    grep -q '^TWL_DEV_ROOT=' "$sim_dir/out" 2>/dev/null && break
    kill -0 "$sim_pid" 2>/dev/null || { cat "$sim_dir/err" >&2; exit 1; }
    sleep 0.1
  done
  # shellcheck disable=SC2046
  export $(grep '^TWL_DEV_ROOT=' "$sim_dir/out")
  echo "No modem attached: the dashboard runs against the modem simulator."
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  shot="$PWD/$build/tarnwell-screenshot.png"
  xvfb-run -a "$program" --screenshot "$shot" "$@"
  echo "No display: the dashboard ran under Xvfb; its window is in $shot"
  exit 0
fi

"$program" "$@"
