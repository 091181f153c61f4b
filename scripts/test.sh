#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the whole test suite,
# then runs it again under the sanitizers (AddressSanitizer with
# UndefinedBehaviorSanitizer for the whole suite, ThreadSanitizer for the
# threaded tests).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# Configured for the prefix /usr, as the Debian package is, so that its test
# (tests/install/package_test.sh) builds and checks one too.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"

bash scripts/sanitize.sh address
bash scripts/sanitize.sh thread
