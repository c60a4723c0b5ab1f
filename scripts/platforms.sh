#!/usr/bin/env bash
# Builds and tests the tree on Debian 12 and Debian 13, amd64 and arm64, each row in Debian
# roots of its own, and leaves the packages in build-platforms/packages/:
#   1. a build root of the row's release: its build packages (amd64), or Debian's cross
#      toolchain with the arm64 libraries beside it through multiarch (arm64);
#   2. the build (with -Werror), then for amd64 the Qt-free cores for Windows with the release's
#      mingw-w64 (compiled, with -Werror) and the test suite in the build root (all but the
#      virtual machine's test and the clean Debian 12 root's, which are the machine's own);
#   3. the package (the release in its version), lintian, and a clean root of the row's release
#      and architecture: apt installs the package alone, the programs run there
#      (tests/packaging/clean_root_try.sh); arm64 rows run their unit tests there too, all under
#      qemu's user-mode emulation.
# Roots and downloads are made once and kept in build-platforms/ (delete it to start afresh).
# Prints a table of the rows, their results and times; exits 1 when a row failed.
# Usage: scripts/platforms.sh [--suite-only] [ROW...]
#   ROW          debian12-amd64 debian13-amd64 debian12-arm64 debian13-arm64 (by default all)
#   --suite-only steps 1 and 2 only (the test command's Debian 13 row)
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

suite_only=
if [ "${1:-}" = --suite-only ]; then
  suite_only=1
  shift
fi
rows=("$@")
[ ${#rows[@]} -gt 0 ] || rows=(debian12-amd64 debian13-amd64 debian12-arm64 debian13-arm64)
for row in "${rows[@]}"; do
  [[ $row =~ ^debian(12|13)-(amd64|arm64)$ ]] || {
    echo "usage: $0 [--suite-only] [debian12-amd64|debian13-amd64|debian12-arm64|debian13-arm64...]" >&2
    exit 2
  }
done
[ "$(id -u)" -eq 0 ] || {
  echo "$0 needs root (debootstrap, chroot, mounts)" >&2
  exit 1
}
scripts/install-deps.sh

cache=$source_dir/build-platforms
packages_dir=$cache/packages
mkdir -p "$cache" "$packages_dir"
. scripts/debian-root.sh
work=$(mktemp -d "$cache/work.XXXXXX")
cleanup() {
  unmount_all_quietly
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT

# What a build root has: the packages of install-deps.sh, as the README's build uses them.
mapfile -t build_packages < <(sed -n '/^demo_packages=(/,/^)/p; /^suite_packages=(/,/^)/p' \
  scripts/install-deps.sh | grep -v '[()]' | tr -s ' ' '\n' | grep .)
# The Qt-free cores' Windows build (tests/windows) with the release's mingw-w64.
windows_packages=(g++-mingw-w64-x86-64-posix googletest)
# A cross build root: the build machine's tools (Qt's moc, uic, rcc and their CMake files
# among them) and the arm64 libraries.
cross_packages=(crossbuild-essential-arm64 cmake ninja-build pkg-config dpkg-dev file
  qt6-base-dev qt6-base-dev-tools
  qt6-base-dev:arm64 qt6-serialport-dev:arm64 qt6-charts-dev:arm64 libqt6opengl6-dev:arm64
  libhidapi-dev:arm64 libudev-dev:arm64 libjpeg62-turbo-dev:arm64 libgtest-dev:arm64
  libmosquitto-dev:arm64 libssl-dev:arm64 prometheus-cpp-dev:arm64)
# The suite's tests of this machine's own, tried elsewhere or here in the clean root.
machine_tests='^(uhid_vm_test|packaging_clean_debian_test)$'

started=$SECONDS
step() { echo "[$((SECONDS - started)) s] $*"; }

# build_row RELEASE ARCH: steps 1 and 2 into $cache/build/<row>/.
build_row() {
  local release=$1 arch=$2 row=debian$1-$2 tarball root=$work/debian$1-$2-build
  local build=$cache/build/debian$1-$2 cmake_args=()
  if [ "$arch" = amd64 ]; then
    tarball=$(root_tarball "$cache/roots" "$release" amd64 build "${build_packages[@]}" \
      "${windows_packages[@]}") || return 1
  else
    tarball=$(root_tarball "$cache/roots" "$release" amd64 cross-arm64 "${cross_packages[@]}") ||
      return 1
    cmake_args=(--toolchain /src/cmake/aarch64-linux-gnu.cmake)
  fi
  # Called as a condition, so without errexit: each step says when it failed.
  enter_root "$tarball" "$root" || return 1
  mkdir -p "$build"
  mount_into "$root/src" --bind "$source_dir" && mount -o remount,bind,ro "$root/src" &&
    mount_into "$root/build" --bind "$build" || return 1
  step "$row: build"
  in_root "$root" cmake -S /src -B /build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DFERROLINK_WERROR=ON "${cmake_args[@]}" >/dev/null || return 1
  in_root "$root" cmake --build /build >"$work/$row-build.log" 2>&1 ||
    { tail -n 40 "$work/$row-build.log"; return 1; }
  timings[$row]+=" build $((SECONDS - row_started)) s;"
  if [ "$arch" = amd64 ]; then
    # Compiled only: the test command runs them under wine on the machine itself.
    step "$row: the Qt-free cores for Windows (the release's mingw-w64)"
    in_root "$root" cmake -S /src/tests/windows -B /build/windows-cores -G Ninja \
      --toolchain /src/cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE= -DFERROLINK_WERROR=ON >/dev/null &&
      in_root "$root" cmake --build /build/windows-cores >"$work/$row-windows.log" 2>&1 ||
      { tail -n 40 "$work/$row-windows.log"; return 1; }
    step "$row: the test suite"
    in_root "$root" sh -c "cd /build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure \
      -j $(nproc) -E '$machine_tests'" || return 1
    timings[$row]+=" suite $((SECONDS - row_started)) s;"
  fi
  [ -n "$suite_only" ] && return 0
  step "$row: the package"
  rm -rf "$build/packages"
  # dpkg-shlibdeps looks for the libraries of the package's architecture.
  in_root "$root" env DEB_HOST_ARCH="$arch" cpack --config /build/CPackConfig.cmake -G DEB \
    -B /build/packages >"$work/$row-cpack.log" 2>&1 || { cat "$work/$row-cpack.log"; return 1; }
  timings[$row]+=" package $((SECONDS - row_started)) s;"
  unmount_all
}

# try_row RELEASE ARCH: step 3, from the package built.
try_row() {
  local release=$1 arch=$2 row=debian$1-$2 build=$cache/build/debian$1-$2
  local debs=("$build"/packages/*.deb)
  [ ${#debs[@]} -eq 1 ] || {
    echo "$row: expected one package, got: ${debs[*]}"
    return 1
  }
  cp "${debs[0]}" "$packages_dir/"
  step "$row: the package in a clean root"
  local unit_tests=()
  [ "$arch" = amd64 ] || unit_tests=(--unit-tests "$build")
  tests/packaging/clean_root_try.sh "${debs[0]}" "$build/tools/xscreenshot" \
    "$build/tests/packaging/fontresolve" "$cache" "${unit_tests[@]}" || return 1
  timings[$row]+=" clean root $((SECONDS - row_started)) s;"
}

# refused_on DEB RELEASE ARCH: apt in a clean root of Debian RELEASE for ARCH must refuse the
# package, say why, and leave nothing of it installed.
refused_on() {
  local deb=$1 release=$2 arch=$3 tarball root=$work/refusing
  tarball=$(root_tarball "$cache/roots" "$release" "$arch" minbase) || return 1
  enter_root "$tarball" "$root" || return 1
  cp "$deb" "$root/tmp/"
  in_root "$root" apt-get update -qq || return 1
  step "$(basename "$deb") on Debian $release $arch"
  if in_root "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
    --no-install-recommends "/tmp/$(basename "$deb")" >"$work/refused.log" 2>&1; then
    echo "apt installed it"
    return 1
  fi
  grep -E '^E:|Depends:|architecture' "$work/refused.log" | sed 's/^/  /'
  if in_root "$root" dpkg-query -W -f '${db:Status-Status}\n' ferrolink 2>/dev/null |
    grep -qv '^not-installed$'; then
    echo "the package was left half-installed"
    return 1
  fi
  unmount_all
  rm -rf --one-file-system "$root"
}

declare -A results timings
for row in "${rows[@]}"; do
  [[ $row =~ ^debian(12|13)-(amd64|arm64)$ ]]
  release=${BASH_REMATCH[1]} arch=${BASH_REMATCH[2]}
  row_started=$SECONDS
  timings[$row]=""
  if build_row "$release" "$arch" && { [ -n "$suite_only" ] || try_row "$release" "$arch"; }; then
    results[$row]=passed
  else
    results[$row]=FAILED
  fi
  unmount_all_quietly
  timings[$row]+=" total $((SECONDS - row_started)) s"
  step "$row: ${results[$row]}"
done

# Packages given to the wrong machine: Debian 13's to Debian 12 (its libraries' names do not
# exist there), an arm64 package to an amd64 machine.
if [ -z "$suite_only" ]; then
  for row in "${rows[@]}"; do
    [ "${results[$row]}" = passed ] || continue
    deb=$(echo "$cache/build/$row"/packages/*.deb)
    case $row in
    debian13-amd64) wrong=(12 amd64) ;;
    *-arm64) wrong=("${row:6:2}" amd64) ;;
    *) continue ;;
    esac
    check="$row on debian${wrong[0]}-${wrong[1]}"
    rows+=("$check")
    row_started=$SECONDS
    if refused_on "$deb" "${wrong[@]}"; then results[$check]=refused; else results[$check]=FAILED; fi
    unmount_all_quietly
    timings[$check]=" total $((SECONDS - row_started)) s"
  done
fi

echo
printf '%-32s %-7s %s\n' row result "times (from the row's start)"
status=0
for row in "${rows[@]}"; do
  printf '%-32s %-7s %s\n' "$row" "${results[$row]}" "${timings[$row]}"
  [ "${results[$row]}" = FAILED ] && status=1
done
[ -n "$suite_only" ] || echo "packages: $packages_dir"
exit "$status"
