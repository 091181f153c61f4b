#!/usr/bin/env bash
# Runs inside a fresh network namespace (see demo.sh): a veth link to a second
# namespace where the emulated vest lives, then the show.
# usage: demo-show.sh BUILD_DIR OUTPUT_DIR
set -euo pipefail
build="$1"
out="$2"
cd "$(dirname "$0")/.."

ip link set lo up
# The vest's namespace, held open by a sleeping process.
unshare --net sleep 600 &
holder=$!
emulator=""
cleanup() {
  [ -n "$emulator" ] && kill -INT "$emulator" 2> /dev/null && wait "$emulator" 2> /dev/null || true
  kill "$holder" 2> /dev/null || true
}
trap cleanup EXIT
sleep 0.2
ip link add kvh0 type veth peer name kvv0
ip link set kvv0 netns "$holder"
ip addr add 10.77.0.1/24 dev kvh0
ip link set kvh0 up
nsenter --target "$holder" --net sh -c \
  'ip link set lo up && ip addr add 10.77.0.2/24 dev kvv0 && ip link set kvv0 up'

serial=20261212
# The live view names each scene: the emulator reads "scene NAME" lines on
# its standard input, here a FIFO kept open on descriptor 3.
scenes="$(mktemp -d)"
mkfifo "$scenes/fifo"
nsenter --target "$holder" --net "$build/tools/korvane-vest-emulator" \
  --serial "$serial" --firmware "EMU 1.6.2" --record "$out/vest-record.csv" --view < "$scenes/fifo" &
emulator=$!
exec 3> "$scenes/fifo"
rm -r "$scenes"
sleep 0.5

play() {
  local scene
  scene="$(basename "$1" .json)"
  if [ $# -gt 1 ]; then
    scene="$scene (${*:2})"
  fi
  echo "scene $scene" >&3
  echo "--- korvane play $*" >> "$out/show.log"
  "$build/tools/korvane" play "$@" --serial "$serial" --link wifi --quiet >> "$out/show.log" 2>&1
}
patterns=examples/patterns
play "$patterns/impact-front.json"
play "$patterns/heartbeat.json"
play "$patterns/sweep-around.json"
play "$patterns/sweep-around.json" --speed 2 --heading 90
play "$patterns/rising-wave.json"
play "$patterns/burst-five.json" --volume 70
play "$patterns/recoil-right-shoulder.json"
play "$patterns/recoil-right-shoulder.json" --mirror rl
sleep 0.5
