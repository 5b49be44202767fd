#!/bin/sh
# Makes the warning alert resources/Tones/notify.wav: three rising two-tone
# beeps, 16-bit mono PCM at 8 kHz. Needs sox. Usage: make_notify_wav.sh [out]
set -eu
out=${1:-"$(dirname "$0")/../../resources/Tones/notify.wav"}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for i in 1 2 3; do
  sox -n -r 8000 -b 16 -c 1 "$tmp/hi$i.wav" synth 0.12 sine 1046 fade q 0.01 0.12 0.02 vol 0.6
  sox -n -r 8000 -b 16 -c 1 "$tmp/lo$i.wav" synth 0.12 sine 784 fade q 0.01 0.12 0.02 vol 0.6
  sox -n -r 8000 -b 16 -c 1 "$tmp/gap$i.wav" trim 0 0.06
done
sox "$tmp/lo1.wav" "$tmp/hi1.wav" "$tmp/gap1.wav" "$tmp/lo2.wav" "$tmp/hi2.wav" "$tmp/gap2.wav" \
    "$tmp/lo3.wav" "$tmp/hi3.wav" -r 8000 -b 16 -c 1 -e signed-integer "$out"
