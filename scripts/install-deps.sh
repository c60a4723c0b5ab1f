#!/usr/bin/env bash
# Installs the Debian packages the build, the programs and the tests need, and any packages
# named as arguments: with --demo first, only what the demo builds and runs; with --suite first,
# what the build and the test suite need inside a Debian root of their own (scripts/platforms.sh);
# with neither, also what the machine's own tests need (the virtual machine, the clean roots,
# the Windows build, arm64 emulation). Does nothing when apt finds them all present (virtual
# packages included). Runs without questions; uses sudo when not run as root.
# Usage: scripts/install-deps.sh [--demo | --suite] [PACKAGE...]
set -euo pipefail

# The tree's build (every library CMake looks for) and the demo's display.
demo_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev
  libhidapi-dev libudev-dev libjpeg62-turbo-dev libgtest-dev
  libmosquitto-dev libssl-dev prometheus-cpp-dev
  xvfb xauth xdotool fonts-dejavu-core fonts-liberation qt6-translations-l10n
)
# The test suite: the packages' checks, the broker, the tools the tests drive.
suite_packages=(
  dpkg-dev desktop-file-utils appstream lintian
  python3 strace systemd logrotate
  mosquitto mosquitto-clients openssl
)
# The tests of this machine's own: the kernel HID path in a virtual machine, the clean roots,
# the Windows build and arm64 under emulation.
machine_packages=(
  qemu-system-x86 busybox-static cpio xz-utils debootstrap wget qemu-user-static
  g++-mingw-w64-x86-64-posix googletest wine64 nsis osslsigncode
)

packages=("${demo_packages[@]}")
case "${1:-}" in
--demo) shift ;;
--suite)
  shift
  packages+=("${suite_packages[@]}")
  ;;
*) packages+=("${suite_packages[@]}" "${machine_packages[@]}") ;;
esac
packages+=("$@")

# apt's own answer: a virtual package another one provides counts as present, and a newer
# version of one that is installed is not asked for. Without package lists apt knows none of
# them, which also means something must be installed.
install=(apt-get install --no-install-recommends --no-upgrade)
if plan=$("${install[@]}" --simulate "${packages[@]}" 2>/dev/null) &&
  ! grep -q '^Inst ' <<<"$plan"; then
  exit 0
fi

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installing what is missing of: ${packages[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" "${install[@]}" -y -qq "${packages[@]}" >/dev/null
