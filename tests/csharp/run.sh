#!/usr/bin/env bash
# Runs the C# binding's tests under Mono in a private network namespace of
# their own (tests/support/test-network.sh), where the tests start their
# emulated vests. Nothing is sent on the machine's interfaces. Where no
# namespace can be made, the tests that need the network report themselves
# skipped and the others run.
#
# usage: run.sh MONO TESTS LIBRARY EMULATOR REFERENCE [TEST NAMES...]
#   MONO       the runtime (Debian: mono-runtime)
#   TESTS      the built Korvane.Tests.exe, Korvane.dll beside it
#   LIBRARY    the built libKorvaneSDK.so
#   EMULATOR   the built korvane-vest-emulator
#   REFERENCE  the built korvane_csharp_reference
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/test-network.sh"

# The script runs again in its namespace first (where none can be made, on
# here without one: the tests that need the network are skipped).
if [ "${1:-}" = "--inside-namespace" ]; then shift; else test_network_enter "$0" "$@"; fi
if [ $# -lt 5 ]; then
  echo "usage: $0 MONO TESTS LIBRARY EMULATOR REFERENCE [TEST NAMES...]" >&2
  exit 2
fi
mono="$1"
tests="$(realpath "$2")"
library="$(realpath "$3")"
emulator="$(realpath "$4")"
reference="$(realpath "$5")"
shift 5

scratch="$(mktemp -d "${TMPDIR:-/tmp}/korvane-csharp-tests.XXXXXX")"
cleanup() {
  test_network_cleanup
  rm -rf "$scratch"
}
trap cleanup EXIT
test_network_setup

export KORVANE_SDK_LIBRARY="$library"
export KORVANE_TEST_EMULATOR="$emulator"
export KORVANE_TEST_REFERENCE="$reference"
export KORVANE_TEST_SCRATCH="$scratch"
export KORVANE_TEST_SOURCE_DIR="$(cd "$here/../.." && pwd)"
# Mono finds libKorvaneSDK.so for [DllImport("KorvaneSDK")] on the loader's path.
export LD_LIBRARY_PATH="$(dirname "$library")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"

status=0
setpriv --pdeathsig KILL -- "$mono" --debug "$tests" "$@" || status=$?
exit "$status"
