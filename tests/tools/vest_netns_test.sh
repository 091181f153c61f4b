#!/usr/bin/env bash
# korvane-vest-netns as the docs use it: the emulator in a named namespace,
# the korvane command joining it with `ip netns exec`, a second run with the
# same name refused, and nothing left once the emulator stops.
#
# usage: vest_netns_test.sh SCRIPT_DIR KORVANE PATTERN
#   SCRIPT_DIR holds korvane-vest-netns beside korvane-vest-emulator.
# Runs in a mount and network namespace of its own, with /run on a tmpfs: the
# named namespaces it makes are not the machine's. Needs root (exit 77: skip).
set -euo pipefail

if [ "${KORVANE_NETNS_INSIDE:-}" != 1 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: named network namespaces need root"
    exit 77
  fi
  exec env KORVANE_NETNS_INSIDE=1 unshare --mount --net --propagation private -- "$0" "$@"
fi

scripts="$(cd "$1" && pwd)"
korvane="$(realpath "$2")"
pattern="$(realpath "$3")"
name=kvtest
mount -t tmpfs tmpfs /run
work="$(mktemp -d)"
cd "$work"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$scripts/korvane-vest-netns" --name "$name" -- --serial 4321 > emulator.out 2>&1 &
runner=$!
cleanup() {
  kill "$runner" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

found=""
for _ in $(seq 40); do
  if ip netns list | grep -q "^$name" &&
     found="$(ip netns exec "$name" "$korvane" scan --link wifi 2>&1)" && grep -q "^wifi  4321 " <<< "$found"; then
    break
  fi
  found=""
  sleep 0.25
done
[ -n "$found" ] || fail "korvane scan found no vest 4321 in the namespace: $(cat emulator.out)"

played="$(ip netns exec "$name" "$korvane" play "$pattern" --serial 4321 --link wifi --max 0.3 --quiet 2>&1)" ||
  fail "korvane play in the namespace: $played"
grep -q "Connected to vest 4321" <<< "$played" || fail "no connection in: $played"

second=0
"$scripts/korvane-vest-netns" --name "$name" -- --serial 1 > second.out 2>&1 || second=$?
[ "$second" -eq 1 ] && grep -q "exists already" second.out || fail "a second run with the same name: $second $(cat second.out)"

# Ctrl-C reaches the emulator; the script then removes the namespace.
pkill -INT -P "$runner"
status=0
wait "$runner" || status=$?
[ "$status" -eq 0 ] || fail "the run ended with $status: $(cat emulator.out)"
! ip netns list | grep -q "^$name" || fail "the namespace is still there"
grep -q "Ctrl-C stops it and removes the namespace." emulator.out || fail "no instructions: $(cat emulator.out)"

left=0
"$scripts/korvane-vest-netns" --remove --name "$name" > remove.out 2>&1 || left=$?
[ "$left" -eq 1 ] || fail "--remove of a missing namespace answered $left"
echo "korvane-vest-netns: scan and play through ip netns exec, refusal of a second run, clean removal"
