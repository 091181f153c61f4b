#!/usr/bin/env bash
# Runs inside a fresh network namespace (see demo.sh): a veth link to a second
# namespace where the emulated vest lives, then the show: the example patterns,
# a point swept around the body over OSC, then the example drum loop turned
# into haptics live.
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
pulse=""
pulse_home=""
cleanup() {
  [ -n "$emulator" ] && kill -INT "$emulator" 2> /dev/null && wait "$emulator" 2> /dev/null || true
  [ -n "$pulse" ] && kill "$pulse" 2> /dev/null && wait "$pulse" 2> /dev/null || true
  [ -n "$pulse_home" ] && rm -rf "$pulse_home"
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
# The legacy command back-end: the SDK sends the effect as commands and the
# emulated vest's firmware plays it in one of its slots.
play "$patterns/impact-front.json" --legacy

# OSC, live: korvane osc listens on the show's loopback, and oscsend (liblo's
# command-line sender) sweeps a point twice around the waist, as an avatar's
# contact or a creative-coding patch would.
osc_scene() {
  local scene="osc: a point swept around the waist"
  if ! command -v oscsend > /dev/null; then
    echo "   skipped the scene \"$scene\": oscsend is not installed (package liblo-tools)"
    return
  fi
  echo "scene $scene" >&3
  echo "--- korvane osc, while oscsend sweeps /korvane/point around the waist" >> "$out/show.log"
  "$build/tools/korvane" osc --serial "$serial" --link wifi --quiet >> "$out/show.log" 2>&1 &
  local bridge=$!
  local i
  for i in $(seq 50); do
    grep -q "Connected to vest $serial" "$out/show.log" && break
    sleep 0.1
  done
  awk 'BEGIN { for (step = 0; step <= 48; ++step) { a = step * 3.14159265 / 12;
        printf "%.4f -0.06 %.4f\n", 0.12 * cos(a), 0.12 * sin(a) } }' |
    while read -r x y z; do
      oscsend 127.0.0.1 9001 /korvane/point ffff "$x" "$y" "$z" 0.8
      sleep 0.08
    done
  oscsend 127.0.0.1 9001 /korvane/stop
  sleep 0.3
  kill -INT "$bridge"
  wait "$bridge" || echo "   korvane osc failed (see $out/show.log)"
}
osc_scene

# Audio to haptics, live: a PulseAudio server of the show's own plays the
# example drum loop to its default output, a null sink named "speakers";
# korvane ash-live, with no capture device named, asks the server for that
# output and hears its monitor through ALSA's pulse plugin, as on a desktop
# (no ALSA configuration written), and the vest feels the drums.
audio_scene() {
  local scene="audio-to-haptics: drum-loop.wav"
  local skip="   skipped the scene \"$scene\":"
  if ! command -v pulseaudio > /dev/null || ! command -v paplay > /dev/null; then
    echo "$skip PulseAudio is not installed (packages pulseaudio, pulseaudio-utils)"
    return 0
  fi
  pulse_home="$(mktemp -d)"
  mkdir -m 700 "$pulse_home/run"
  printf '%s\n' "load-module module-null-sink sink_name=speakers rate=48000 channels=2" \
    "load-module module-native-protocol-unix auth-anonymous=1" > "$pulse_home/server.pa"
  # Named outright, so that no client reaches the desktop's own server.
  local -x HOME="$pulse_home" XDG_RUNTIME_DIR="$pulse_home/run"
  local -x PULSE_SERVER="unix:$pulse_home/run/pulse/native"
  pulseaudio -n -F "$pulse_home/server.pa" --exit-idle-time=-1 --daemonize=no > "$out/pulseaudio.log" 2>&1 &
  pulse=$!
  local i
  for i in $(seq 50); do
    pactl info > /dev/null 2>&1 && break
    sleep 0.1
  done
  if ! pactl info > /dev/null 2>&1; then
    echo "$skip PulseAudio did not start (see $out/pulseaudio.log)"
    return 0
  fi
  # The list names "default", what the desktop plays, once ALSA can hear the server.
  local captures
  captures="$("$build/tools/korvane" ash-live --list 2>> "$out/show.log" || true)"
  if ! grep -q "^default " <<< "$captures"; then
    echo "$skip korvane ash-live cannot hear the server (ALSA's pulse plugin: package libasound2-plugins; see $out/show.log)"
    return 0
  fi
  echo "scene $scene" >&3
  echo "--- korvane ash-live, while paplay plays examples/audio/drum-loop.wav twice" >> "$out/show.log"
  (paplay examples/audio/drum-loop.wav && paplay examples/audio/drum-loop.wav) \
    >> "$out/show.log" 2>&1 &
  local player=$!
  "$build/tools/korvane" ash-live --serial "$serial" --link wifi --seconds 8 --quiet >> "$out/show.log" 2>&1 ||
    echo "   korvane ash-live failed (see $out/show.log)"
  wait "$player" || true
}
audio_scene
sleep 0.5
