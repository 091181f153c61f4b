#!/usr/bin/env bash
# The long soak: korvane_soak (tests/soak) runs connect, play and disconnect
# cycles through the public C interface, each cycle meeting one fault drawn
# from a seeded generator (and printed): 20 % of the vest's messages dropped,
# answers with a wrong CRC, a silent vest (it stops asking for data, or
# answers nothing), late answers, the vest ending the stream (legacy firmware:
# no free slot for a play), and the link lost (WiFi: the emulator process
# killed; USB: the vest unplugged). Every cycle must end in the disconnected
# callback within the back-end's time-out plus 1 s, counted from the fault or
# the disconnect request (streaming and audio-to-haptics: 4 s + 1 s; legacy:
# its next command within 1 s, then ten unanswered sends a second apart,
# 11 s + 1 s), and after each freed
# instance the process must hold no more file descriptors or threads than
# after cycle 1, nor more than 4 MiB of resident memory above it (allocator
# noise). WiFi cycles run in a private network namespace against
# korvane-vest-emulator processes; USB cycles against the emulator's core
# behind the hidapi double. The audio-to-haptics back-end listens to the test
# ALSA device "Loopback Clip" (tests/alsa), not to a sound server.
#
# usage: scripts/soak.sh [BUILD_DIR]     (or KORVANE_SOAK_BUILD=DIR)
#   KORVANE_SOAK_CYCLES  cycles per back-end and link (default 1000)
#   KORVANE_SOAK_SEED    seed of the fault draw (default 1)
#   KORVANE_SOAK_RUNS    which runs, e.g. "streaming:wifi legacy:usb"
#                        (default: every back-end over WiFi and USB)
# Without a build directory it configures and builds build-soak. Each run's
# output goes to BUILD_DIR/soak/BACKEND-LINK.log; the summaries are printed.
# The runs take hours in all (a cycle lasts 1 to 12 s) and go one after the
# other; the exit status is non-zero when any run failed. Not part of CI:
# ctest runs a short version (the Soak.* tests, ten cycles each).
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-${KORVANE_SOAK_BUILD:-}}"
if [ -z "$build" ]; then
  build=build-soak
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target korvane_soak korvane-vest-emulator korvane_alsa_paced

cycles="${KORVANE_SOAK_CYCLES:-1000}"
seed="${KORVANE_SOAK_SEED:-1}"
runs="${KORVANE_SOAK_RUNS:-streaming:wifi streaming:usb legacy:wifi legacy:usb ash:wifi ash:usb}"
mkdir -p "$build/soak"
status=0
# Ctrl-C ends the run under way after its current cycle, with its summary,
# and skips the runs after it.
stopped=0
trap 'stopped=1' INT TERM
for run in $runs; do
  backend="${run%%:*}"
  link="${run##*:}"
  log="$build/soak/$backend-$link.log"
  echo "== $backend over $link: $cycles cycles, seed $seed (log: $log)"
  if "$build/tests/korvane_soak" --backend "$backend" --link "$link" --cycles "$cycles" --seed "$seed" \
      --quiet > "$log" 2>&1; then
    :
  else
    status=1
  fi
  sed -n '/=== soak summary/,$p' "$log"
  grep '^FAIL' "$log" | head -20 || true
  if [ "$stopped" = 1 ]; then
    echo "== stopped"
    status=1
    break
  fi
done
exit "$status"
