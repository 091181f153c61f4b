#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the whole test suite,
# then runs it again under the sanitizers (AddressSanitizer with
# UndefinedBehaviorSanitizer for the whole suite, ThreadSanitizer for the
# threaded tests).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"

bash scripts/sanitize.sh address
bash scripts/sanitize.sh thread
