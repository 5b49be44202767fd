#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config lld
  # libraries
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libtinyxml2-dev libpng-dev libjpeg-dev libtiff-dev libgif-dev zlib1g-dev
  libasound2-dev libudev-dev
  # the skin: SVG artwork rendered by QtSvg
  qt6-svg-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # independent checkers used by the tests
  python3 python3-gammu sox imagemagick netpbm socat
  # the SMS codec benchmark's baseline (gammu's C library)
  libgammu-dev
  # mobile broadband and WLAN: ModemManager and NetworkManager stand-ins on a
  # private bus, profile XML checks
  python3-dbusmock dbus-daemon libxml2-utils
  # dial-up connections (pppd, chat) and the saved-password store
  ppp libsecret-1-dev
  # the saved-password tests run a keyring of their own on a private bus
  gnome-keyring dbus
  # operator names by MCC/MNC, read by the program at run time
  mobile-broadband-provider-info
  # running the dashboard without a display (CI, screenshots)
  xvfb xauth
  # fuzzing (scripts/fuzz.sh): clang with its libFuzzer runtime
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Dial-up for users in group dip: the privileged pppd options in a root-owned
# peers file (pppd accepts noauth and plugins only from such a file).
peers_src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/resources/ppp/tarnwell"
if ! cmp -s "$peers_src" /etc/ppp/peers/tarnwell 2>/dev/null; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO install -D -m 0640 -o root -g dip "$peers_src" /etc/ppp/peers/tarnwell
fi
