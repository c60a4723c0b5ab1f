#!/usr/bin/env bash
# The package of an already built tree on a machine that has nothing else: builds the .deb and
# tries it in a clean root of the build machine's release (clean_root_try.sh), with the root and
# the downloaded packages kept under BUILD_DIR/clean-debian/. Needs root (chroot, mounts).
# Exits 77 only where the Debian archive cannot be reached.
# Usage: clean_debian_test.sh CPACK CPACK_CONFIG BUILD_DIR XSCREENSHOT FONTRESOLVE
set -euo pipefail

cpack=$1 cpack_config=$2 build_dir=$3 xscreenshot=$4 fontresolve=$5
[ "$(id -u)" -eq 0 ] || { echo "FAIL: needs root for chroot and mounts"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "building the package"
"$cpack" --config "$cpack_config" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack did not build the package"; exit 1; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "FAIL: expected one .deb, got: ${debs[*]}"; exit 1; }
"$(dirname "$0")/clean_root_try.sh" "${debs[0]}" "$xscreenshot" "$fontresolve" \
  "$build_dir/clean-debian"
