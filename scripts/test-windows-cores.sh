#!/usr/bin/env bash
# Cross-builds the Qt-free cores, their GoogleTest suites and the fuzz corpus replays for
# Windows with mingw-w64 into build-windows/ (or $1) and runs them under wine, in a wine prefix
# of their own under that directory, made once. Extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath -m "${1:-build-windows}")
shift || true
werror=OFF
[ -n "${CI:-}" ] && werror=ON

# hidapi's source, with the fix the Windows build carries, for the test of its write.
deps=$build_dir/deps
. scripts/debian-source.sh
fetch_source hidapi >/dev/null
patch_source hidapi packaging/windows/hidapi-write-done-at-once.patch

# The tests make windows (never shown) and run without a display.
scripts/wine-prefix.sh "$build_dir/wineprefix" null
export WINEPREFIX=$build_dir/wineprefix

# No build type: unoptimised, without debug information and with assertions. That takes a
# third less compile time than RelWithDebInfo, and the tests still take only seconds.
cmake -S tests/windows -B "$build_dir" -G Ninja --toolchain "$PWD/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE= -DFERROLINK_WERROR="$werror" \
  -DFERROLINK_WINEPREFIX="$WINEPREFIX" -DFERROLINK_HIDAPI_SOURCE="$(source_dir hidapi)" \
  "$@" >/dev/null
cmake --build "$build_dir"

# No persistent wine server (wineserver -p): its service processes would inherit a test's
# output pipe and keep ctest waiting for ever.
(cd "$build_dir" && ctest --output-on-failure -j "$(nproc)")
