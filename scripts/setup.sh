#!/usr/bin/env bash
# Installs the Debian packages the project needs (skipping those already there), then configures
# and builds one tree.
# Usage: scripts/setup.sh [build-dir] [extra cmake arguments...]   everything, tests included
#        scripts/setup.sh --run [build-dir] [extra cmake arguments...]
#            only what the program and the demo site need, and only those two are built
#            (build-dir defaults to build/run)
set -euo pipefail
cd "$(dirname "$0")/.."

# What building and running the program and the demo site takes (iproute2 and util-linux set up
# the demo's private network).
run_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev qt6-translations-l10n
  libcurl4-openssl-dev libssl-dev
  libpcre2-dev libgumbo-dev
  libcpp-httplib-dev
  fonts-noto-cjk
  iproute2 util-linux
)
# What the tests, the benchmarks and the fuzz targets add.
test_packages=(
  libgtest-dev
  openssl
  clang libclang-rt-14-dev
)

run_only=0
if [ "${1:-}" = "--run" ]; then
  run_only=1
  shift
fi
packages=("${run_packages[@]}")
[ "$run_only" = 1 ] || packages+=("${test_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "setup: these packages are missing: ${missing[*]}" >&2
    echo "setup: install them as root (sudo apt-get install ${missing[*]}), then run this again." >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "$run_only" = 1 ]; then
  build=${1:-build/run}
  shift || true
  cmake -S . -B "$build" -G Ninja -DNORVEL_WITH_TESTS=OFF -DNORVEL_WITH_BENCH=OFF "$@" >/dev/null
  cmake --build "$build" --target norvel-collector norvel-demo-site
else
  build=${1:-build/plain}
  shift || true
  cmake -S . -B "$build" -G Ninja "$@" >/dev/null
  cmake --build "$build"
fi
