#!/usr/bin/env bash
# linkpanel.exe against the master module through a Windows HID stack: wine 10 (Debian 13's,
# whose cfgmgr32 has what hidapi needs) with its HID bus reading the kernel's hidraw nodes,
# in a Debian 13 machine booted under qemu (software emulation) with ferrolink-sim on
# /dev/uhid. The machine runs scripts/windows-hid-vm-guest.sh, which drives the window with
# xdotool as a person would and prints one line per check; this script prints them and
# "wine HID: N passed, N failed". Exits 0 when all passed, 1 on a failure, 77 with one line
# when something it needs cannot be had.
#
# The Debian 13 root (debootstrap, with the wine prefix made natively, as wine under software
# emulation is slow), its kernel and its disk image are made once into the cache; the guest's
# logs of the last run stay there in last-run/.
#
# Usage: scripts/windows-hid-vm.sh <programs-dir> [cache-dir]
#   programs-dir: linkpanel.exe with its DLLs (the unpacked Windows zip)
#   cache-dir:    default build-windows-deps/wine-hid-vm
# FERROLINK_WINE_DEBUG sets WINEDEBUG for the programs in the guest (e.g. +hid,+plugplay);
# FERROLINK_WINE_HID_TIMEOUT the seconds the machine may run (default 1500).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 <programs-dir> [cache-dir]" >&2
  exit 2
fi
programs=$(realpath "$1")
cache=$(realpath -m "${2:-build-windows-deps/wine-hid-vm}")
suite=trixie
. scripts/debian-archive.sh
mirror=$(debian_archive)
# wine and its HID bus; the X server and the tools that drive and read the window; udev, whose
# events tell wine's HID bus of new hidraw nodes; the kernel with its initramfs.
packages=(wine wine64 libwine xvfb xauth xdotool xclip x11-apps udev kmod busybox
  initramfs-tools linux-image-cloud-amd64)
# What the cached root was made from: another recipe makes it afresh.
recipe="$suite ${packages[*]} winebus-hidraw-1"
boot_timeout=${FERROLINK_WINE_HID_TIMEOUT:-1500}

skip() {
  echo "wine HID: skipped: $*"
  exit 77
}
fail() {
  echo "wine HID: $*" >&2
  exit 1
}

[ -f "$programs/linkpanel.exe" ] || fail "no linkpanel.exe in $programs"
[ "$(id -u)" -eq 0 ] || skip "needs root (debootstrap, chroot, mounts)"
for tool in debootstrap mke2fs debugfs qemu-system-x86_64 wget; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps.sh installs it)"
done

. scripts/root-mounts.sh
work=$(mktemp -d)
chroot_xvfb=
cleanup() {
  [ -n "$chroot_xvfb" ] && kill "$chroot_xvfb" 2>/dev/null
  unmount_all_quietly
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
started=$SECONDS
step() { echo "[$((SECONDS - started)) s] $*"; }

# --- The Debian 13 root, its kernel and its disk image, made once --------------------------
root=$cache/root
image=$cache/root.img
stamp=$cache/root.done
if [ "$(cat "$stamp" 2>/dev/null)" != "$recipe" ]; then
  wget -q -T 20 -t 2 -O /dev/null "$mirror/dists/$suite/Release" ||
    skip "the Debian archive at $mirror cannot be reached"
  # Whatever an interrupted make left is made afresh; downloaded packages are kept.
  rm -f "$stamp"
  rm -rf --one-file-system "$root" "$root.part" "$image" "${cache:?}/boot"
  mkdir -p "$cache/archives"
  step "debootstrap --variant=minbase $suite with wine (once, into $cache)"
  nice debootstrap --variant=minbase --keyring=/usr/share/keyrings/debian-archive-keyring.gpg \
    --cache-dir="$cache/archives" --include="$(
      IFS=,
      echo "${packages[*]}"
    )" "$suite" "$root.part" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    { tail -n 30 "$cache/debootstrap.log"; fail "debootstrap failed (log: $cache/debootstrap.log)"; }

  step "the wine prefix, made natively in the root"
  mount_into "$root.part/proc" -t proc proc
  for tree in dev sys; do
    mount_into "$root.part/$tree" --rbind "/$tree"
    # Unmounting the copy must not unmount anything of the machine's own tree.
    mount --make-rslave "$root.part/$tree"
  done
  in_root() { chroot "$root.part" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
  # wineboot needs a display; a free one of the machine's, served inside the root.
  display=:$((90 + RANDOM % 100))
  # Started as chroot itself (not through in_root, a shell function, whose subshell would be
  # what $! names), so that the kill below ends the server.
  chroot "$root.part" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    Xvfb "$display" -nolisten tcp -nolisten local >"$cache/prefix.log" 2>&1 &
  chroot_xvfb=$!
  sleep 2
  cat >"$root.part/tmp/make-prefix.sh" <<'EOF'
set -e
export WINEPREFIX=/root/.wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine wineboot --init
wineserver -w
# The HID bus reads hidraw nodes (its default, written down here) and leaves SDL out.
bus='HKLM\System\CurrentControlSet\Services\winebus'
wine reg add "$bus" /v DisableHidraw /t REG_DWORD /d 0 /f
wine reg add "$bus" /v "Enable SDL" /t REG_DWORD /d 0 /f
wineserver -w
EOF
  in_root env DISPLAY="$display" timeout 600 sh /tmp/make-prefix.sh >>"$cache/prefix.log" 2>&1 ||
    { tail -n 30 "$cache/prefix.log"; fail "the wine prefix was not made (log: $cache/prefix.log)"; }
  kill "$chroot_xvfb"
  wait "$chroot_xvfb" 2>/dev/null || true
  chroot_xvfb=
  rm -f "$root.part/tmp/make-prefix.sh"
  in_root apt-get clean
  unmount_all

  # The guest's first process: the try's own disk holds the rest.
  cat >"$root.part/usr/local/sbin/try-init" <<'EOF'
#!/bin/sh
mkdir -p /try
mount -t ext4 /dev/vdb /try && exec /bin/bash /try/guest.sh
echo "FERROLINK-WINE-HID: the try's disk cannot be mounted"
exec busybox poweroff -f
EOF
  chmod 755 "$root.part/usr/local/sbin/try-init"
  mkdir -p "$cache/boot.part"
  cp "$root.part"/boot/vmlinuz-* "$cache/boot.part/vmlinuz"
  cp "$root.part"/boot/initrd.img-* "$cache/boot.part/initrd.img"
  mv "$cache/boot.part" "$cache/boot"

  step "the root's disk image (mke2fs -d)"
  megabytes=$(du -sm "$root.part" | cut -f 1)
  mke2fs -q -t ext4 -L trixie -d "$root.part" "$image.part" "$((megabytes * 13 / 10 + 512))M" \
    >/dev/null || fail "mke2fs could not make the root's image"
  mv "$image.part" "$image"
  # The image holds it all.
  rm -rf --one-file-system "$root.part"
  echo "$recipe" >"$stamp"
fi

# --- The try's own disk: the programs, the simulator and the guest's script ---------------
simulator=build/sim/ferrolink-sim
step "building ferrolink-sim"
scripts/build.sh build -- ferrolink-sim >"$work/build.log" 2>&1 ||
  { tail -n 30 "$work/build.log"; fail "ferrolink-sim did not build"; }
try=$work/try
mkdir -p "$try/sim/lib" "$try/out"
cp -r "$programs" "$try/programs"
cp "$simulator" "$try/sim/ferrolink-sim"
# The simulator is built on this machine's Debian: it runs on the libraries it was linked
# with, through their own loader, beside the guest's newer ones.
libraries=$(ldd "$simulator")
if grep -q 'not found' <<<"$libraries"; then
  grep 'not found' <<<"$libraries" >&2
  fail "ferrolink-sim lacks libraries"
fi
awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }' <<<"$libraries" |
  sort -u | xargs -I{} cp -L {} "$try/sim/lib/"
cp scripts/windows-hid-vm-guest.sh "$try/guest.sh"
try_image=$work/try.img
mke2fs -q -t ext4 -L try -d "$try" "$try_image" \
  "$(($(du -sm "$try" | cut -f 1) * 12 / 10 + 128))M" >/dev/null ||
  fail "mke2fs could not make the try's image"

# --- The boot ------------------------------------------------------------------------------
step "booting the Debian 13 machine (qemu, software emulation, at most $boot_timeout s)"
console=$work/console
status=0
# wine's debug channels for the programs in the guest (WINEDEBUG's syntax); by default the
# guest's own, which name the stubs a failed binding called.
wine_debug=${FERROLINK_WINE_DEBUG:+ ferrolink.wine_debug=$FERROLINK_WINE_DEBUG}
# The root's image stays as made (snapshot); the try's disk keeps what the guest writes.
timeout "$boot_timeout" nice qemu-system-x86_64 -accel tcg -m 2048 -nodefaults -display none \
  -serial stdio -net none -no-reboot \
  -kernel "$cache/boot/vmlinuz" -initrd "$cache/boot/initrd.img" \
  -drive "file=$image,format=raw,if=virtio,snapshot=on" \
  -drive "file=$try_image,format=raw,if=virtio" \
  -append "console=ttyS0 root=/dev/vda rw init=/usr/local/sbin/try-init quiet panic=-1$wine_debug" \
  </dev/null >"$console" 2>&1 || status=$?
tr -d '\r' <"$console" >"$cache/last-console.log"
rm -rf "$cache/last-run"
mkdir "$work/dump"
debugfs -R "rdump /out $work/dump" "$try_image" >/dev/null 2>&1 &&
  mv "$work/dump/out" "$cache/last-run" || true
step "the machine ended (logs: $cache/last-console.log, $cache/last-run/)"

grep -E '^(CHECK|FERROLINK-WINE-HID)' "$cache/last-console.log" || true
if ! grep -q '^FERROLINK-WINE-HID: DONE' "$cache/last-console.log"; then
  [ $status -eq 124 ] && echo "wine HID: the guest did not finish within $boot_timeout s"
  echo "--- guest console (end) ---"
  tail -n 40 "$cache/last-console.log"
  if ! grep -q '^FERROLINK-WINE-HID: started' "$cache/last-console.log" &&
    [ $status -ne 0 ] && [ $status -ne 124 ]; then
    skip "qemu did not run the machine (exit $status)"
  fi
fi
passed=$(grep -c '^CHECK .*: ok' "$cache/last-console.log" || true)
failed=$(grep -c '^CHECK .*: FAIL' "$cache/last-console.log" || true)
grep -q '^FERROLINK-WINE-HID: DONE' "$cache/last-console.log" || failed=$((failed + 1))
echo "wine HID: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
