#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite (fuzz corpus
# replays included), the whole suite again under AddressSanitizer and UBSan, then the HID
# reader hand-over tests again under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

scripts/build.sh build
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)")

# Both sanitizers stop at the first fault. The package test is left out: it checks release
# binaries for the build machine's paths, which sanitizer builds keep for their reports.
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DFERROLINK_SANITIZE="address;undefined"
(cd build-asan && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 QT_QPA_PLATFORM=offscreen \
  ctest --output-on-failure -j "$(nproc)" -E '^packaging_deb_test$')

# Qt's own libraries are not instrumented; the hand-over under test uses only the standard
# library's threads and locks, which ThreadSanitizer sees.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFERROLINK_SANITIZE=thread >/dev/null
cmake --build build-tsan --target hidcontroller_test
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/../tests/tsan.supp" \
  QT_QPA_PLATFORM=offscreen ctest --output-on-failure -R '^hidcontroller_test$')
