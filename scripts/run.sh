#!/usr/bin/env bash
# Installs what is needed, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=build/run
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTWL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)"

if [ -x "$build/app/tarnwell" ]; then
  exec "$build/app/tarnwell" "$@"
fi

cat <<MSG
Built the libraries and tools under $build.
The dashboard window does not exist yet, so there is nothing to start:
this build holds the platform layer, the modem link, data and agent
libraries, the device managers, the melody synthesizer and the modem
simulator (build/run/tools/modemsim/twl-modemsim).
MSG
