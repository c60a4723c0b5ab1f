#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite (fuzz corpus
# replays included), the whole suite again under AddressSanitizer and UBSan, then the HID
# reader hand-over tests again under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

scripts/build.sh build
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)")
# The Qt-free cores' suites and fuzz corpus replays once more, built for Windows, under wine.
scripts/test-windows-cores.sh
# The whole tree on Debian 13's compiler and libraries (GCC 14, Qt 6.8, hidapi 0.14,
# libmosquitto 2.0.21), built with warnings as errors in a root of its own, and the suite there.
scripts/platforms.sh --suite-only debian13-amd64

# Both sanitizers stop at the first fault. Their reports go to files, so that a fault in a
# program a test only starts (the simulator, a window) fails the run too. The package tests are
# left out: they check release binaries for the build machine's paths, which sanitizer builds
# keep for their reports, and the installed package was tried in the clean Debian root above.
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DFERROLINK_SANITIZE="address;undefined"
reports=$PWD/build-asan/sanitizer-reports
rm -rf "$reports" && mkdir -p "$reports"
status=0
(cd build-asan && ASAN_OPTIONS=log_path=$reports/asan \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan \
  QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)" -E '^packaging_(deb|clean_debian)_test$') ||
  status=$?
if [ -n "$(ls -A "$reports")" ]; then
  cat "$reports"/*
  exit 1
fi
[ "$status" -eq 0 ] || exit "$status"

# Qt's own libraries are not instrumented; the hand-over under test uses only the standard
# library's threads and locks, which ThreadSanitizer sees.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFERROLINK_SANITIZE=thread >/dev/null
cmake --build build-tsan --target hidcontroller_test
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/../tests/tsan.supp" \
  QT_QPA_PLATFORM=offscreen ctest --output-on-failure -R '^hidcontroller_test$')
