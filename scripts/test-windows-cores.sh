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

# Debian keeps wine's programs out of PATH.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
export WINEPREFIX=$build_dir/wineprefix WINEDEBUG=-all
# No Mono and no Gecko: the prefix set-up would offer to install them.
export WINEDLLOVERRIDES="mscoree,mshtml="

# A new wine version updates the prefix at its first start; make it afresh here instead, as
# the update runs without the display it needs.
version=$("$wine" --version)
if [ "$(cat "$WINEPREFIX/.made-by" 2>/dev/null)" != "$version" ]; then
  rm -rf "$WINEPREFIX"
  mkdir -p "$build_dir"
  # Without a display the set-up spins and never finishes.
  if ! xvfb-run -a sh -c '"$1" wineboot --init && "$2" -w' sh "$wine" "$wineserver" \
    >"$build_dir/wineprefix.log" 2>&1; then
    cat "$build_dir/wineprefix.log"
    exit 1
  fi
  echo "$version" >"$WINEPREFIX/.made-by"
fi

# No build type: unoptimised, without debug information and with assertions. That takes a
# third less compile time than RelWithDebInfo, and the tests still take only seconds.
cmake -S tests/windows -B "$build_dir" -G Ninja --toolchain "$PWD/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE= -DFERROLINK_WERROR="$werror" \
  -DFERROLINK_WINEPREFIX="$WINEPREFIX" "$@" >/dev/null
cmake --build "$build_dir"

# No persistent wine server (wineserver -p): its service processes would inherit a test's
# output pipe and keep ctest waiting for ever.
(cd "$build_dir" && ctest --output-on-failure -j "$(nproc)")
