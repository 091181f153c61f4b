#!/usr/bin/env bash
# Installs everything needed to build and test the SDK on Debian 12 (run as root).
set -euo pipefail

packages=(
  iproute2
  build-essential cmake ninja-build pkg-config
  libspdlog-dev libfmt-dev nlohmann-json3-dev libeigen3-dev
  libhidapi-dev portaudio19-dev libasound2-dev libbluetooth-dev
  libsndfile1-dev libpng-dev
  help2man doxygen man-db
  lintian
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-jsonschema
  python3-pytest python3-numpy python3-venv python3-setuptools python3-wheel
  chromium
  pulseaudio pulseaudio-utils libasound2-plugins libpulse-dev
  mono-mcs mono-runtime
  liblo-dev liblo-tools
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
