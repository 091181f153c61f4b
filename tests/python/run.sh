#!/usr/bin/env bash
# Runs the Python package's tests (pytest) in a private network namespace of
# their own (tests/support/test-network.sh), where the tests start their
# emulated vests. Nothing is sent on the machine's interfaces. Where no
# namespace can be made, the tests that need the network report themselves
# skipped and the others run.
#
# usage: run.sh PYTHON LIBRARY EMULATOR [PYTEST ARGUMENTS...]
#   PYTHON    the interpreter, with pytest and NumPy (Debian: python3-pytest,
#             python3-numpy)
#   LIBRARY   the built libKorvaneSDK.so
#   EMULATOR  the built korvane-vest-emulator
# environment: KORVANE_TEST_ALSA_CONFIG, the tests' virtual ALSA devices
#   (tests/alsa); without it the audio-output tests are skipped.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/test-network.sh"

# The script runs again in its namespace first (where none can be made, on
# here without one: the tests that need the network are skipped).
if [ "${1:-}" = "--inside-namespace" ]; then shift; else test_network_enter "$0" "$@"; fi
if [ $# -lt 3 ]; then
  echo "usage: $0 PYTHON LIBRARY EMULATOR [PYTEST ARGUMENTS...]" >&2
  exit 2
fi
python="$1"
library="$(realpath "$2")"
emulator="$(realpath "$3")"
shift 3

if ! "$python" -c 'import pytest, numpy' 2> /dev/null; then
  echo "$python lacks pytest or NumPy (Debian: apt-get install python3-pytest python3-numpy)" >&2
  exit 1
fi

# The tests' files, in a folder of this run's own (also in a user
# namespace, where pytest's default folder may not look like ours).
scratch="$(mktemp -d "${TMPDIR:-/tmp}/korvane-python-tests.XXXXXX")"
cleanup() {
  test_network_cleanup
  rm -rf "$scratch"
}
trap cleanup EXIT
test_network_setup

export KORVANE_SDK_LIBRARY="$library"
export KORVANE_TEST_EMULATOR="$emulator"
export PYTHONPATH="$here/../../python${PYTHONPATH:+:$PYTHONPATH}"
export PYTHONDONTWRITEBYTECODE=1

status=0
setpriv --pdeathsig KILL -- "$python" -m pytest -p no:cacheprovider -q -rs --basetemp="$scratch/pytest" "$here" "$@" || status=$?
exit "$status"
