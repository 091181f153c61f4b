#!/usr/bin/env bash
# Installs the dependencies, builds the SDK in Release and runs the example
# program, which creates an instance, prints the SDK version and says where
# its log went.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_TESTS=OFF
cmake --build build-release

logFile="$(pwd)/demo-output/hello_sdk.log"
./build-release/examples/hello_sdk "$logFile"
echo "--- $logFile"
cat "$logFile"
