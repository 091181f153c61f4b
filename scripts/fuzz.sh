#!/usr/bin/env bash
# Builds the message fuzzer with clang and runs it for a while.
# usage: scripts/fuzz.sh [SECONDS]   (default 300)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-300}"

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_FUZZERS=ON
cmake --build build-fuzz --target korvane_message_fuzzer
mkdir -p build-fuzz/corpus
./build-fuzz/korvane_message_fuzzer -max_total_time="$seconds" -max_len=2048 build-fuzz/corpus
