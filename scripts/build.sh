#!/usr/bin/env bash
# Configures and builds the tree into build/ (or $1). Extra arguments go to CMake; those after
# "--" name the targets to build instead of all of them.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
shift || true
cmake_args=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  cmake_args+=("$1")
  shift
done
shift || true
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
werror=OFF
[ -n "${CI:-}" ] && werror=ON
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFERROLINK_WERROR="$werror" "${cmake_args[@]}" >/dev/null
cmake --build "$build_dir" "${targets[@]}"
