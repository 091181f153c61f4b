#!/usr/bin/env bash
# The SDK at work without a vest: installs the dependencies, builds in
# Release, renders every example pattern to a PNG picture, then plays a short
# show of them through the SDK over WiFi to an emulated vest whose live view
# is printed. The network part runs in a private network namespace: nothing
# is sent on the machine's interfaces.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

bash scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_BENCHMARKS=OFF > /dev/null
cmake --build build-release

out="$root/demo-output"
rm -rf "$out"
mkdir -p "$out/renders"
korvane="$root/build-release/tools/korvane"

echo
echo "== Rendering the example patterns (no vest needed)"
for pattern in examples/patterns/*.json; do
  name="$(basename "$pattern" .json)"
  "$korvane" render "$pattern" -o "$out/renders/$name.png"
done

echo
echo "== The show: the example patterns played on an emulated vest over WiFi"
if [ "$(id -u)" -eq 0 ]; then
  unshare --net bash scripts/demo-show.sh "$root/build-release" "$out"
else
  unshare --map-root-user --net bash scripts/demo-show.sh "$root/build-release" "$out"
fi

echo
echo "== Files"
echo "  PNG renders:        $out/renders/"
echo "  what the vest felt: $out/vest-record.csv"
echo "  the show's log:     $out/show.log"
