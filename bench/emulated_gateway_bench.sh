#!/usr/bin/env bash
# bench/gateway_bench.sh for another architecture, under qemu's user-mode emulation: in a clean
# Debian root of the package's release and architecture, with the package (for its libraries)
# and the bench's tools installed, against the programs of the build the package came from
# (scripts/platforms.sh leaves both: build-platforms/build/<row>/ and its packages/). Figures
# only: the emulated programs run many times slower than on the board, so they give an upper
# bound of the cost per master there, and the ratio between settings.
# Usage: sudo bench/emulated_gateway_bench.sh BUILD_DIR [CACHE]
#   BUILD_DIR  a row's build, e.g. build-platforms/build/debian13-arm64
#   CACHE      where the roots are kept (default build-platforms)
# Settings as bench/gateway_bench.sh's (CYCLES, SLAVES, MASTERS, CPU_SECONDS, ...), passed on.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "$1")
cache=$(realpath -m "${2:-build-platforms}")
debs=("$build"/packages/*.deb)
[ -f "${debs[0]}" ] || {
  echo "no package in $build/packages (scripts/platforms.sh makes it)" >&2
  exit 1
}
. scripts/debian-root.sh
version=$(dpkg-deb -f "${debs[0]}" Version)
arch=$(dpkg-deb -f "${debs[0]}" Architecture)
release=${version##*+deb}

work=$(mktemp -d)
root=$work/root
trap 'unmount_all_quietly; rm -rf --one-file-system "$work"' EXIT
tarball=$(root_tarball "$cache/roots" "$release" "$arch" minbase)
enter_root "$tarball" "$root"
cp "${debs[0]}" "$root/tmp/ferrolink.deb"
in_root "$root" apt-get update -qq
in_root "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  /tmp/ferrolink.deb mosquitto mosquitto-clients python3 procps >/dev/null
mount_into "$root/build" --bind "$build"
mount_into "$root/src" --bind "$PWD"
echo "bench/gateway_bench.sh on Debian $release $arch under emulation ($(nproc) cores)"
settings=()
for name in CYCLES SLAVES MASTERS CPU_SECONDS FAIR_SECONDS COMMAND_RATE GATEWAY_OPTIONS SIM_OPTIONS; do
  [ -n "${!name:-}" ] && settings+=("$name=${!name}")
done
in_root "$root" env "${settings[@]}" /src/bench/gateway_bench.sh /build
