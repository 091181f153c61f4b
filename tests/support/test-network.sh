# Sourced by the test scripts that start emulated vests (tests/python/run.sh,
# tests/csharp/run.sh): a private network namespace of the script's own, with
# `lo` up and a veth pair whose far side lives in a second namespace held
# open by a sleeping process, where the tests start their vests. Nothing is
# sent on the machine's interfaces.
#
#   test_network_enter "$0" "$@"   re-runs the script in a new namespace, with
#                                  --inside-namespace first; returns only when
#                                  no namespace can be made (the reason is then
#                                  in KORVANE_TEST_NO_NETWORK)
#   test_network_setup             builds the test network; on failure leaves
#                                  the reason in KORVANE_TEST_NO_NETWORK
#   test_network_cleanup           ends the namespace holder (call it on EXIT)
#
# Afterwards KORVANE_TEST_VEST_NAMESPACE holds the pid of the holder (enter
# its network with nsenter --target PID --net) and ALSA_CONFIG_PATH points
# PortAudio at the tests' virtual devices when KORVANE_TEST_ALSA_CONFIG names
# them.

export KORVANE_TEST_NO_NETWORK="${KORVANE_TEST_NO_NETWORK:-}"
export KORVANE_TEST_VEST_NAMESPACE=""

test_network_enter() {
  local script="$1"
  shift
  local enter
  if [ "$(id -u)" -eq 0 ]; then
    enter=(unshare --net)
  else
    enter=(unshare --map-root-user --net)
  fi
  if "${enter[@]}" true 2> /dev/null; then
    exec "${enter[@]}" bash "$script" --inside-namespace "$@"
  fi
  KORVANE_TEST_NO_NETWORK="no private network namespace here (${enter[*]} failed)"
}

# The vests' side: a namespace of its own, linked to this one by kvh0/kvv0.
test_network_build() {
  # Only in a namespace of our own making: a fresh one holds nothing but lo.
  local interfaces
  interfaces="$(tail -n +3 /proc/self/net/dev | cut -d: -f1 | tr -d ' ' | sort | tr '\n' ' ')"
  if [ "$interfaces" != "lo " ]; then
    echo "the namespace is not a fresh one (interfaces: $interfaces)"
    return 1
  fi
  ip link set lo up || return 1
  # Killed with the script, however it ends (a time-out kills it outright).
  setpriv --pdeathsig KILL -- unshare --net sleep 600 &
  KORVANE_TEST_VEST_NAMESPACE=$!
  local i
  for i in $(seq 50); do
    [ "$(readlink /proc/$KORVANE_TEST_VEST_NAMESPACE/ns/net)" != "$(readlink /proc/self/ns/net)" ] && break
    sleep 0.02
  done
  ip link add kvh0 type veth peer name kvv0 || return 1
  ip link set kvv0 netns "$KORVANE_TEST_VEST_NAMESPACE" || return 1
  ip addr add 10.77.0.1/24 dev kvh0 || return 1
  ip link set kvh0 up || return 1
  nsenter --target "$KORVANE_TEST_VEST_NAMESPACE" --net sh -c \
    'ip link set lo up && ip addr add 10.77.0.2/24 dev kvv0 && ip link set kvv0 up' || return 1
  for i in $(seq 50); do
    ip -o link show kvh0 | grep -q LOWER_UP && return 0
    sleep 0.1
  done
  echo "kvh0 did not come up"
  return 1
}

test_network_setup() {
  if [ -n "${KORVANE_TEST_ALSA_CONFIG:-}" ]; then
    # PortAudio sees the tests' virtual devices, never the machine's.
    export ALSA_CONFIG_PATH="$KORVANE_TEST_ALSA_CONFIG"
  fi
  [ -n "$KORVANE_TEST_NO_NETWORK" ] && return 0
  local log
  log="$(mktemp)"
  # Not in a subshell: the holder's pid must reach the caller.
  if ! test_network_build > "$log" 2>&1; then
    KORVANE_TEST_NO_NETWORK="the test network could not be set up: $(tr '\n' ' ' < "$log")"
  fi
  rm -f "$log"
}

test_network_cleanup() {
  if [ -n "$KORVANE_TEST_VEST_NAMESPACE" ]; then
    kill "$KORVANE_TEST_VEST_NAMESPACE" 2> /dev/null || true
    wait "$KORVANE_TEST_VEST_NAMESPACE" 2> /dev/null || true
  fi
}
