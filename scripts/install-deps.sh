#!/usr/bin/env bash
# Installs the Debian packages the build, the programs and the tests need, and any packages
# named as arguments; does nothing when they are all present. Runs without questions; uses
# sudo when not run as root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev
  qt6-translations-l10n
  libhidapi-dev libudev-dev libjpeg62-turbo-dev libgtest-dev
  qemu-system-x86 busybox-static cpio xz-utils
  xvfb xauth xdotool fonts-dejavu-core fonts-liberation qt6-translations-l10n
  dpkg-dev desktop-file-utils appstream debootstrap lintian wget
  python3 strace
  libmosquitto-dev libssl-dev mosquitto mosquitto-clients prometheus-cpp-dev openssl
  g++-mingw-w64-x86-64-posix googletest wine64 nsis
  "$@"
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
