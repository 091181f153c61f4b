#!/usr/bin/env bash
# Builds the SDK and its tests with sanitizers and runs them.
#
# usage: scripts/sanitize.sh [address|thread]   (default: address)
#   address: AddressSanitizer + UndefinedBehaviorSanitizer, the whole suite
#   thread:  ThreadSanitizer, the streaming, loopback capture, legacy
#            back-end, end-to-end, concurrency and misuse tests (the ones
#            with worker threads)
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-address}"

case "$kind" in
  address)
    flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
    dir=build-asan
    filter=""
    targets=""
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
    export LSAN_OPTIONS="suppressions=$(pwd)/scripts/sanitizers/lsan.supp"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    ;;
  thread)
    flags="-fsanitize=thread -fno-omit-frame-pointer"
    dir=build-tsan
    filter="StreamHid|EndToEnd|IHandler|HandlerStreaming|HandlerASH|AshCore|Wifi|HidapiIsInitialisedOnce|AshLoopback|SampleRing|Legacy|Concurrency|Misuse"
    # Only the test programs those tests live in are built (with what they
    # need): the rest of the suite runs under the other sanitizer, and
    # building it twice would take CI most of its time. A new program with
    # threaded tests joins this list.
    targets="korvane_unit_tests korvane_stream_tests korvane_wifi_tests korvane_end_to_end_tests korvane_misuse_tests
             korvane_concurrency_tests korvane_legacy_tests korvane_legacy_handler_tests korvane_legacy_firmware_tests
             korvane_ash_tests korvane_ash_handler_tests korvane_ash_loopback_tests korvane_ash_end_to_end_tests"
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$(pwd)/scripts/sanitizers/tsan.supp"
    ;;
  *)
    echo "usage: $0 [address|thread]" >&2
    exit 2
    ;;
esac

bash scripts/install-deps.sh
# -O1 with line tables only (-g1): the reports keep their file:line stacks,
# and the build takes about half as long as at -O2 -g (the logger's
# translation unit, spdlog and all: 16 s instead of 132 s under ASan+UBSan).
# The runs are bound by the tests' own waits, not by the code's speed.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_BUILD_BENCHMARKS=OFF \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags"
# shellcheck disable=SC2086 # the targets are words
cmake --build "$dir" ${targets:+--target $targets}
if [ -n "$filter" ]; then
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" -R "$filter"
else
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
fi
