#!/usr/bin/env bash
# The SDK at work without a vest: installs the dependencies, builds in
# Release, renders every example pattern to a PNG picture and a preview page,
# then plays a short show of them through the SDK over WiFi to an emulated
# vest whose live view is printed, and ends with the example drum loop turned
# into haptics live. The network part runs in a private network namespace:
# nothing is sent on the machine's interfaces.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

# One line of progress instead of the compiler's: "[n/N] ..." from Ninja.
progress() {
  local line
  while IFS= read -r line; do
    if [[ -t 1 && "$line" =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      printf '\r   step %s of %s' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
    fi
  done
  [[ -t 1 ]] && printf '\r\033[K'
  return 0
}

bash scripts/install-deps.sh
echo "== Building in build-release (the first run takes about three minutes on two"
echo "   cores; later runs build only what changed)"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_BENCHMARKS=OFF > /dev/null
build_log="$root/build-release/build.log"
if ! cmake --build build-release 2>&1 | tee "$build_log" | progress; then
  echo "The build failed; the end of $build_log:" >&2
  tail -n 30 "$build_log" >&2
  exit 1
fi
echo "   built (the compiler's output is in $build_log)"

out="$root/demo-output"
rm -rf "$out"
mkdir -p "$out/renders" "$out/previews"
korvane="$root/build-release/tools/korvane"

echo
echo "== Rendering the example patterns (no vest needed)"
for pattern in examples/patterns/*.json; do
  name="$(basename "$pattern" .json)"
  "$korvane" render "$pattern" -o "$out/renders/$name.png"
  "$korvane" preview "$pattern" -o "$out/previews/$name.html" > /dev/null
done

echo
echo "== The show: the example patterns played on an emulated vest over WiFi, then"
echo "   the example drum loop turned into haptics live"
if [ "$(id -u)" -eq 0 ]; then
  unshare --net bash scripts/demo-show.sh "$root/build-release" "$out"
else
  unshare --map-root-user --net bash scripts/demo-show.sh "$root/build-release" "$out"
fi

echo
echo "== Files"
echo "  PNG renders:        $out/renders/"
echo "  preview pages:      $out/previews/ (open one in a browser)"
echo "  what the vest felt: $out/vest-record.csv"
echo "  the show's log:     $out/show.log"
