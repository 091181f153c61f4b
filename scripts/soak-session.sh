#!/usr/bin/env bash
# The session soak: korvane_session_soak (tests/soak) keeps ONE connection
# streaming (the streaming back-end, through the public C interface) for
# hours under a game's load: three threads each playing a short effect every
# 50-200 ms with varied properties, endless effects started and stopped with
# a fade, volume and speed changes on playing effects, kvn_pauseAll and
# kvn_resumeAll now and then; meanwhile the emulated vest meets a fault every
# 30 s on average that must not end the connection (its input lost for
# 20-80 ms, a fifth of it lost for 1-3 s, no data request for 0.3-1.5 s, its
# clock jumping ahead, a data request with a wrong CRC). Every report interval prints one row: VmRSS, open
# descriptors, threads; data requests judged, late and missed answers
# outside faults and within them; plays and refused plays; play to body
# (p50, p99, max) of a marker effect on actuator 19. At the end: the table of
# every interval and the verdict (descriptors and threads no higher than at
# the end of interval 1, VmRSS within 4 MiB of its reference, no missed
# answer outside faults, no lost connection, no garbled request answered, no
# refused play, every marker on the body). The vest runs in the program's own process: over WiFi the
# emulator's UDP server in a private network namespace, over USB its core
# behind the hidapi double.
#
# usage: scripts/soak-session.sh [BUILD_DIR [DURATION [LINKS]]]
#   BUILD_DIR  an existing build directory (or KORVANE_SOAK_BUILD=DIR);
#              without one, build-soak is configured and built
#   DURATION   seconds per link (default 3600; or KORVANE_SESSION_DURATION)
#   LINKS      "wifi usb" (default), "wifi" or "usb" (or KORVANE_SESSION_LINKS)
#   KORVANE_SESSION_REPORT  seconds per row (default 300)
#   KORVANE_SESSION_SEED    seed of the load, the probe and the faults (default 1)
#   KORVANE_SESSION_PARALLEL=1  runs the links side by side instead of one
#                               after the other
# Each run's output goes to BUILD_DIR/soak/session-LINK.log; its table and
# verdict are printed when it ends. The exit status is non-zero when any
# verdict failed. Not part of CI: ctest runs 15 s per link
# (SessionSoak.wifi, SessionSoak.usb).
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-${KORVANE_SOAK_BUILD:-}}"
if [ -z "$build" ]; then
  build=build-soak
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target korvane_session_soak

duration="${2:-${KORVANE_SESSION_DURATION:-3600}}"
links="${3:-${KORVANE_SESSION_LINKS:-wifi usb}}"
report="${KORVANE_SESSION_REPORT:-300}"
seed="${KORVANE_SESSION_SEED:-1}"
mkdir -p "$build/soak"

run() {
  local link="$1" log="$build/soak/session-$1.log"
  "$build/tests/korvane_session_soak" --link "$link" --duration "$duration" --report-every "$report" \
    --seed "$seed" > "$log" 2>&1
}

show() {
  local link="$1" log="$build/soak/session-$1.log"
  echo "== session over $link: $duration s, a row every $report s, seed $seed (log: $log)"
  if grep -q '=== session soak summary' "$log"; then
    sed -n '/=== session soak summary/,$p' "$log"
  else
    tail -20 "$log"
  fi
  grep -E '^FAIL' "$log" | head -20 || true
}

status=0
# Ctrl-C reaches the runs as well: each ends at once with its table and
# verdict, and no further run starts.
stopped=0
trap 'stopped=1' INT TERM
if [ "${KORVANE_SESSION_PARALLEL:-0}" = 1 ]; then
  declare -A pids
  for link in $links; do
    echo "== started: session over $link (log: $build/soak/session-$link.log)"
    run "$link" &
    pids[$link]=$!
  done
  for link in $links; do
    # A trapped signal interrupts wait: wait again until the run has ended.
    while :; do
      rc=0
      wait "${pids[$link]}" || rc=$?
      kill -0 "${pids[$link]}" 2>/dev/null || break
    done
    [ "$rc" = 0 ] || status=1
    show "$link"
  done
else
  for link in $links; do
    echo "== started: session over $link (log: $build/soak/session-$link.log)"
    run "$link" || status=1
    show "$link"
    if [ "$stopped" = 1 ]; then
      echo "== stopped"
      status=1
      break
    fi
  done
fi
exit "$status"
