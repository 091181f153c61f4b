#!/usr/bin/env bash
# Builds a fuzzer with clang and runs it for a while:
#   message  received vest messages, host and emulator side
#   ash      the ash_ interface
#   pattern  pattern documents: the engine's parser and validator, a short
#            play of what loads, the legacy back-end's play commands
#   layout   body layout documents, and the engine rendering with them
#   stream   the emulator's stream-data decoder
#   legacy   the emulator's legacy play command decoder and firmware
#   osc      datagrams into `korvane osc`'s bridge (liblo's decoding, bundles,
#            the built-in addresses)
# Each keeps its corpus in build-fuzz, from run to run; the pattern and
# layout corpora start from a few small example documents.
# FUZZ_RUNS=N stops after N executions (libFuzzer's -runs=N) instead of
# after SECONDS; e.g. FUZZ_RUNS=10000000 scripts/fuzz.sh 0 stream.
# usage: scripts/fuzz.sh [SECONDS] [message|ash|pattern|layout|stream|legacy|osc]   (default 300 message)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-300}"
which="${2:-message}"

# Undefined behaviour in the library is a finding too.
ubsan="halt_on_error=1:print_stacktrace=1"
case "$which" in
  message) corpus=build-fuzz/corpus max_len=2048 ;;
  ash) corpus=build-fuzz/corpus-ash max_len=512 && export UBSAN_OPTIONS="$ubsan" ;;
  pattern) corpus=build-fuzz/corpus-pattern max_len=2048 && export UBSAN_OPTIONS="$ubsan" ;;
  layout) corpus=build-fuzz/corpus-layout max_len=1024 && export UBSAN_OPTIONS="$ubsan" ;;
  stream) corpus=build-fuzz/corpus-stream max_len=1014 && export UBSAN_OPTIONS="$ubsan" ;;
  legacy) corpus=build-fuzz/corpus-legacy max_len=519 && export UBSAN_OPTIONS="$ubsan" ;;
  osc) corpus=build-fuzz/corpus-osc max_len=1024 && export UBSAN_OPTIONS="$ubsan" ;;
  *)
    echo "usage: $0 [SECONDS] [message|ash|pattern|layout|stream|legacy|osc]" >&2
    exit 2
    ;;
esac

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_FUZZERS=ON
cmake --build build-fuzz --target "korvane_${which}_fuzzer"
mkdir -p "$corpus"

# A first run of the document fuzzers starts from small valid documents.
if [ -z "$(ls -A "$corpus")" ]; then
  case "$which" in
    pattern)
      for name in impact-front burst-five heartbeat recoil-right-shoulder rising-wave sweep-around; do
        cp "examples/patterns/$name.json" "$corpus/"
      done
      ;;
    osc)
      # A level and a point, as liblo's oscsend writes them.
      printf '/korvane/actuator/3\0,f\0\0\x3f\x00\x00\x00' >"$corpus/level.osc"
      printf '/korvane/point\0\0,ffff\0\0\0\xbd\xf5\xc2\x8f\x00\x00\x00\x00\x00\x00\x00\x00\x3f\x80\x00\x00' >"$corpus/point.osc"
      ;;
    layout)
      printf '{"position": [[0.1, 0.0, -0.12], [0.1, 0.05, -0.12], [1, 2, 3]]}' >"$corpus/strip.json"
      printf '{"name": "pair", "position": [[0, 0, 0], [0, 0.1, 0]]}' >"$corpus/pair.json"
      printf '{"position": []}' >"$corpus/empty.json"
      ;;
  esac
fi

limit=(-max_total_time="$seconds")
if [ -n "${FUZZ_RUNS:-}" ]; then
  limit=(-runs="$FUZZ_RUNS")
fi
# An input that runs 10 s counts as a hang (libFuzzer's own limit is 20 minutes).
"./build-fuzz/korvane_${which}_fuzzer" "${limit[@]}" -timeout=10 -max_len="$max_len" "$corpus"
