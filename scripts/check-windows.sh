#!/usr/bin/env bash
# The Windows check: cross-compiles the parts of the tool that need no library beyond C++'s own
# (src/platform, src/text, src/pool) and their tests for 64-bit Windows with Debian's mingw-w64,
# builds GoogleTest for Windows from Debian's googletest sources, and runs the tests under wine64.
# It installs what it needs (as root) like the other scripts.
# Usage: scripts/check-windows.sh [build-dir]   (default build/windows)
# Exit code: 0 when every test passes.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++-mingw-w64-x86-64-posix wine64 googletest)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "check-windows: these packages are missing: ${missing[*]}" >&2
    echo "check-windows: install them as root (sudo apt-get install ${missing[*]}), then run this again." >&2
    exit 1
  fi
  echo "check-windows: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build=$(realpath -m "${1:-build/windows}")
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
gtest=$build/googletest
wine=/usr/lib/wine/wine64

# GoogleTest for Windows, built once per build directory.
if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "check-windows: building GoogleTest for Windows"
  cmake -S /usr/src/googletest -B "$build/googletest-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF \
    -DINSTALL_GTEST=ON -DCMAKE_INSTALL_PREFIX="$gtest" >/dev/null
  cmake --build "$build/googletest-build"
  cmake --install "$build/googletest-build" >/dev/null
fi

echo "check-windows: building platform, text and pool with their tests"
cmake -S . -B "$build/tree" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$gtest" -DNORVEL_ONLY="platform;text;pool" \
  -DNORVEL_WITH_APP=OFF -DNORVEL_WITH_BENCH=OFF -DNORVEL_WITH_TESTS=ON >/dev/null
cmake --build "$build/tree"

# A wine prefix of its own, made without a display and without the .NET and HTML runtimes that
# wine would otherwise offer to download.
export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "check-windows: making the wine prefix"
  "$wine" wineboot --init >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver64 -w || true
fi

status=0
for test in platform/platform_tests text/text_tests pool/pool_tests; do
  echo "check-windows: $test.exe under wine64"
  if ! "$wine" "$build/tree/tests/$test.exe" --gtest_brief=1; then
    echo "check-windows: $test.exe FAILED" >&2
    status=1
  fi
done
/usr/lib/wine/wineserver64 -k 2>/dev/null || true
[ "$status" = 0 ] && echo "check-windows: every test passed under wine64"
exit "$status"
