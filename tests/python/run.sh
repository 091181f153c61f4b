#!/usr/bin/env bash
# Runs the Python package's tests (pytest) in a private network namespace of
# their own, as scripts/demo-show.sh runs the show: `lo` up, a veth pair whose
# far side lives in a second namespace held open by a sleeping process, where
# the tests start their emulated vests. Nothing is sent on the machine's
# interfaces. Where no namespace can be made, the tests that need the network
# report themselves skipped and the others run.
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

inside=0
if [ "${1:-}" = "--inside-namespace" ]; then
  inside=1
  shift
fi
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

no_network=""
if [ "$inside" -eq 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    enter=(unshare --net)
  else
    enter=(unshare --map-root-user --net)
  fi
  if "${enter[@]}" true 2> /dev/null; then
    exec "${enter[@]}" bash "$0" --inside-namespace "$python" "$library" "$emulator" "$@"
  fi
  no_network="no private network namespace here (${enter[*]} failed)"
fi

holder=""
# The tests' files, in a folder of this run's own (also in a user
# namespace, where pytest's default folder may not look like ours).
scratch="$(mktemp -d "${TMPDIR:-/tmp}/korvane-python-tests.XXXXXX")"
cleanup() {
  if [ -n "$holder" ]; then
    kill "$holder" 2> /dev/null || true
    wait "$holder" 2> /dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# The vests' side: a namespace of its own, linked to this one by kvh0/kvv0.
setup_network() {
  # Only in a namespace of our own making: a fresh one holds nothing but lo.
  local interfaces
  interfaces="$(tail -n +3 /proc/self/net/dev | cut -d: -f1 | tr -d ' ' | sort | tr '\n' ' ')"
  if [ "$interfaces" != "lo " ]; then
    echo "the namespace is not a fresh one (interfaces: $interfaces)"
    return 1
  fi
  ip link set lo up || return 1
  # Killed with this script, however it ends (a time-out kills it outright).
  setpriv --pdeathsig KILL -- unshare --net sleep 600 &
  holder=$!
  local i
  for i in $(seq 50); do
    [ "$(readlink /proc/$holder/ns/net)" != "$(readlink /proc/self/ns/net)" ] && break
    sleep 0.02
  done
  ip link add kvh0 type veth peer name kvv0 || return 1
  ip link set kvv0 netns "$holder" || return 1
  ip addr add 10.77.0.1/24 dev kvh0 || return 1
  ip link set kvh0 up || return 1
  nsenter --target "$holder" --net sh -c \
    'ip link set lo up && ip addr add 10.77.0.2/24 dev kvv0 && ip link set kvv0 up' || return 1
  for i in $(seq 50); do
    ip -o link show kvh0 | grep -q LOWER_UP && return 0
    sleep 0.1
  done
  echo "kvh0 did not come up"
  return 1
}

if [ -z "$no_network" ]; then
  log="$(mktemp)"
  if ! setup_network > "$log" 2>&1; then
    no_network="the test network could not be set up: $(tr '\n' ' ' < "$log")"
  fi
  rm -f "$log"
fi

export KORVANE_SDK_LIBRARY="$library"
export KORVANE_TEST_EMULATOR="$emulator"
export KORVANE_TEST_VEST_NAMESPACE="$holder"
export KORVANE_TEST_NO_NETWORK="$no_network"
if [ -n "${KORVANE_TEST_ALSA_CONFIG:-}" ]; then
  # PortAudio sees the tests' virtual devices, never the machine's.
  export ALSA_CONFIG_PATH="$KORVANE_TEST_ALSA_CONFIG"
fi
export PYTHONPATH="$here/../../python${PYTHONPATH:+:$PYTHONPATH}"
export PYTHONDONTWRITEBYTECODE=1

status=0
setpriv --pdeathsig KILL -- "$python" -m pytest -p no:cacheprovider -q -rs --basetemp="$scratch/pytest" "$here" "$@" || status=$?
exit "$status"
