#!/usr/bin/env bash
# The package on a machine that has nothing else: builds the .deb of an already built tree,
# runs lintian on it, makes a clean Debian 12 root (debootstrap --variant=minbase, kept as a
# tarball under the build directory), installs the package there with apt so that its Depends
# come in and nothing else, and starts the installed programs under Xvfb inside that root:
# linkpanel against the installed ferrolink-sim until it has found the module, pageflash until
# its window shows. Screenshots go to BUILD_DIR/clean-debian/. Needs root (chroot, mounts).
# Exits 77 only where the Debian archive cannot be reached.
# Usage: clean_debian_test.sh CPACK CPACK_CONFIG BUILD_DIR XSCREENSHOT FONTRESOLVE
set -euo pipefail

cpack=$1 cpack_config=$2 build_dir=$3 xscreenshot=$4 fontresolve=$5
suite=bookworm
mirror=http://deb.debian.org/debian
cache=$build_dir/clean-debian
# The font the windows are laid out for.
layout_font="Liberation Sans"

fail() {
  echo "FAIL: $*"
  exit 1
}

[ "$(id -u)" -eq 0 ] || fail "needs root for chroot and mounts"
for tool in debootstrap lintian dpkg-deb wget; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done
if ! wget -q -T 20 -t 2 -O /dev/null "$mirror/dists/$suite/Release"; then
  echo "the Debian archive at $mirror cannot be reached"
  exit 77
fi

work=$(mktemp -d)
root=$work/root
. "$(dirname "$0")/../../scripts/root-mounts.sh"
cleanup() {
  unmount_all_quietly
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
in_root() { chroot "$root" env -i PATH=/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
started=$SECONDS
step() { echo "[$((SECONDS - started)) s] $*"; }

step "building the package"
"$cpack" --config "$cpack_config" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack did not build the package"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one .deb, got: ${debs[*]}"
deb=${debs[0]}

step "lintian"
# Errors fail the test; warnings are shown.
if ! lintian --fail-on error --tag-display-limit 0 "$deb"; then
  fail "lintian reports errors"
fi

mkdir -p "$cache/archives/partial"
base=$cache/$suite-minbase.tar
if [ ! -f "$base" ]; then
  step "debootstrap --variant=minbase $suite (kept in $base)"
  debootstrap --variant=minbase "$suite" "$work/base" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -30 "$work/debootstrap.log"; fail "debootstrap failed"; }
  tar -C "$work/base" -cf "$base.part" . && mv "$base.part" "$base"
  rm -rf --one-file-system "$work/base"
fi
mkdir "$root"
tar -C "$root" -xf "$base"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount_into "$root/proc" -t proc proc
for tree in dev sys; do
  mount_into "$root/$tree" --rbind "/$tree"
  # Unmounting the copy must not unmount anything of the machine's own tree.
  mount --make-rslave "$root/$tree"
done
# Downloaded packages are kept for the next run beside the base tarball.
mount_into "$root/var/cache/apt/archives" --bind "$cache/archives"

step "apt install of the package alone"
cp "$deb" "$root/tmp/ferrolink.deb"
in_root apt-get update -qq >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get update"; }
if ! in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  /tmp/ferrolink.deb >"$work/apt.log" 2>&1; then
  cat "$work/apt.log"
  fail "apt cannot install the package"
fi
grep -E '^(Get|Setting up)' "$work/apt.log" | grep -c '^Setting up' | sed 's/^/packages set up: /'

# Every library the programs link is there.
for program in linkpanel pageflash ferrolink-sim; do
  [ -x "$root/usr/bin/$program" ] || fail "/usr/bin/$program is not installed"
  missing=$(in_root ldd "/usr/bin/$program" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$program lacks libraries: $missing"
done

# What the test itself needs; installed after the check above, so that none of it can stand in
# for a dependency the package forgot.
step "apt install of Xvfb and xdotool for the test"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  xvfb xauth xdotool >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt: xvfb xdotool"; }
cp "$xscreenshot" "$root/usr/local/bin/xscreenshot"
cp "$fontresolve" "$root/usr/local/bin/fontresolve"

cat >"$root/tmp/session.sh" <<EOF
#!/bin/bash
# Runs inside the clean root on Xvfb's display.
set -euo pipefail
export XDG_RUNTIME_DIR=/tmp/runtime
mkdir -m 700 -p "\$XDG_RUNTIME_DIR"
cleanup() { kill \$(jobs -p) 2>/dev/null || true; }
trap cleanup EXIT

font=\$(fontresolve "$layout_font")
echo "font: \$font"
[ "\$font" = "$layout_font" ] || { echo "FAIL: the windows get \$font, not $layout_font"; exit 1; }

ferrolink-sim --slave 1 --log >/tmp/sim.out 2>/tmp/sim.err &
linkpanel >/tmp/linkpanel.out 2>&1 &
window=\$(timeout 30 xdotool search --sync --onlyvisible --name '^USB - Linkpanel') ||
  { echo "FAIL: no Linkpanel window"; exit 1; }
# Linkpanel sends "#clk" the moment it has found the module and shows "Device gefunden".
clk="output report 01 23 63 6c 6b"
for _ in \$(seq 100); do
  grep -q "\$clk" /tmp/sim.err && break
  sleep 0.2
done
grep -q "\$clk" /tmp/sim.err || { echo "FAIL: Linkpanel did not find the module"; exit 1; }
sleep 0.5 # one frame for the status text
xscreenshot /tmp/linkpanel.png "\$window"

mkdir -p /tmp/pageflash && cd /tmp/pageflash
pageflash >/tmp/pageflash.out 2>&1 &
window=\$(timeout 30 xdotool search --sync --onlyvisible --name '^Firmware Update') ||
  { echo "FAIL: no Pageflash window"; exit 1; }
sleep 0.5
xscreenshot /tmp/pageflash.png "\$window"
echo "both windows shown"
EOF
chmod +x "$root/tmp/session.sh"

step "the installed programs under Xvfb"
status=0
in_root xvfb-run -a -s "-screen 0 1280x800x24" /tmp/session.sh || status=$?
for log in sim.out sim.err linkpanel.out pageflash.out; do
  [ -s "$root/tmp/$log" ] && { echo "--- $log"; grep -v 'output report' "$root/tmp/$log" || true; }
done
[ "$status" -eq 0 ] || fail "the programs did not run in the clean root"
# Qt names a plugin or library it could not load on standard error.
if grep -iE 'could not (find|load)|cannot (open|load)|not found' \
  "$root/tmp/linkpanel.out" "$root/tmp/pageflash.out"; then
  fail "a library or plugin is missing"
fi
cp "$root/tmp/linkpanel.png" "$root/tmp/pageflash.png" "$cache/"
step "passed; screenshots in $cache/linkpanel.png and $cache/pageflash.png"
