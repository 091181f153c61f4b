#!/usr/bin/env bash
# Builds a fuzzer with clang and runs it for a while: the message fuzzer
# (received messages) or the ash fuzzer (the ash_ interface). Each keeps its
# corpus in build-fuzz, from run to run.
# usage: scripts/fuzz.sh [SECONDS] [message|ash]   (default 300 message)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-300}"
which="${2:-message}"

case "$which" in
  message) corpus=build-fuzz/corpus max_len=2048 ;;
  ash)
    corpus=build-fuzz/corpus-ash max_len=4096
    # Undefined behaviour in the library is a finding too.
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    ;;
  *)
    echo "usage: $0 [SECONDS] [message|ash]" >&2
    exit 2
    ;;
esac

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_FUZZERS=ON
cmake --build build-fuzz --target "korvane_${which}_fuzzer"
mkdir -p "$corpus"
"./build-fuzz/korvane_${which}_fuzzer" -max_total_time="$seconds" -max_len="$max_len" "$corpus"
