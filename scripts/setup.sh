#!/usr/bin/env bash
# Installs the Debian packages the project needs (skipping those already there), then configures
# and builds one tree.
# Usage: scripts/setup.sh [build-dir] [extra cmake arguments...]   everything, tests included
#        scripts/setup.sh --run [build-dir] [extra cmake arguments...]
#            only what the program and the demo site need, and only those two are built
#            (build-dir defaults to build/run)
# One setup runs at a time in a checkout; a second waits for the first. Under sudo, the packages are
# installed as root and the tree is built as the invoking user (scripts/invoker.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/invoker.sh

# What building and running the program and the demo site takes (iproute2 and util-linux set up
# the demo's private network).
run_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev qt6-translations-l10n
  libcurl4-openssl-dev libssl-dev
  libpcre2-dev libgumbo-dev libzip-dev
  libcpp-httplib-dev
  fonts-noto-cjk
  iproute2 util-linux
)
# What the tests, the benchmarks and the fuzz targets add (nginx-light: a real web server that
# limits its visitors, for the workflow tests and benchmarks; the program never needs it).
test_packages=(
  libgtest-dev
  openssl
  nginx-light
  epubcheck
  clang libclang-rt-14-dev
)

run_only=0
if [ "${1:-}" = "--run" ]; then
  run_only=1
  shift
fi
packages=("${run_packages[@]}")
[ "$run_only" = 1 ] || packages+=("${test_packages[@]}")
if [ "$run_only" = 1 ]; then
  build=${1:-build/run}
  configure=(-DNORVEL_WITH_TESTS=OFF -DNORVEL_WITH_BENCH=OFF)
  targets=(--target norvel-collector norvel-demo-site)
else
  build=${1:-build/plain}
  configure=()
  targets=()
fi
shift || true

# Two builds of one tree at once overwrite each other's objects and archives, and two package
# installs at once fail on the package manager's lock.
exec 9<.
if ! flock -n 9; then
  echo "setup: another setup is running in this checkout; waiting for it to end."
  flock 9
fi

# A tree that a run as root left behind stops the build with raw permission errors; say how out.
existing=$build
while [ ! -e "$existing" ]; do existing=$(dirname "$existing"); done
if [ "$existing" = "$build" ]; then
  unwritable=$(as_invoker find "$build" ! -writable -print -quit 2>/dev/null || true)
elif ! as_invoker test -w "$existing"; then
  unwritable=$existing
else
  unwritable=""
fi
if [ -n "$unwritable" ]; then
  # What to remove or take back: the tree, or the outermost folder above it this user cannot write.
  stale=$build
  folder=$(dirname "$build")
  while [ "$folder" != . ] && [ "$folder" != / ]; do
    if [ -e "$folder" ] && ! as_invoker test -w "$folder"; then stale=$folder; fi
    folder=$(dirname "$folder")
  done
  echo "setup: $(invoker_name) cannot write $unwritable (a run as root leaves such files)." >&2
  echo "setup: remove it as root (sudo rm -rf $stale) or take it back (sudo chown -R $(invoker_name): $stale), then run this again." >&2
  exit 1
fi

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
  # Waits for another package manager run (say, unattended upgrades) rather than failing.
  apt=(apt-get -o DPkg::Lock::Timeout=300)
  "${apt[@]}" update -qq
  # Installing nginx would start the system's own site on port 80 of every address, where the
  # tests and the demo listen. The tests start nginx themselves, so services stay down while
  # packages go in (Debian's policy-rc.d), unless the machine already has a policy of its own.
  policy=
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    policy=/usr/sbin/policy-rc.d
    printf '#!/bin/sh\nexit 101\n' >"$policy"
    chmod 755 "$policy"
  fi
  installed=0
  "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" || installed=$?
  [ -z "$policy" ] || rm -f "$policy"
  [ "$installed" = 0 ] || exit "$installed"
fi

if ! as_invoker cmake -S . -B "$build" -G Ninja "${configure[@]}" "$@" >/dev/null ||
  ! as_invoker cmake --build "$build" "${targets[@]}"; then
  echo "setup: building $build failed (see above). If the tree itself is at fault (an interrupted" >&2
  echo "setup: build, a moved checkout), start it afresh: rm -rf $build, then run this again." >&2
  exit 1
fi
