#!/usr/bin/env bash
# Boots Debian's cloud kernel under qemu (software emulation: neither KVM nor uhid on this
# machine's own kernel is needed) with an initramfs of busybox, the kernel's HID modules,
# Debian's udev daemon, ferrolink-sim, the shipped linkpanel program with the probe plugin that
# watches its window, and uhidguest, which drives them. It boots twice: once with the udev
# daemon running, once without, and checks the result line the guest prints each time.
# Exits 0 when both pass, 1 on a failure, 77 when qemu, the kernel or udev cannot be had.
#
# Usage: run-uhid-vm.sh <cache-dir> <ferrolink-sim> <uhidguest> <linkpanel> <liblinkpanelprobe.so>
#                       <libqoffscreen.so>
set -euo pipefail

if [ $# -ne 6 ]; then
  echo "usage: $0 <cache-dir> <ferrolink-sim> <uhidguest> <linkpanel> <probe-plugin> <offscreen-plugin>" >&2
  exit 2
fi
cache=$1 simulator=$2 guest=$3 linkpanel=$4 probe_plugin=$5 platform_plugin=$6
kernel_meta=linux-image-cloud-amd64
modules=(hid uhid hid-generic) # in load order
boot_timeout=150

skip() {
  echo "uhid_vm_test: skipped: $*"
  exit 77
}

as_root=()
can_install=yes
if [ "$(id -u)" -ne 0 ]; then
  if sudo -n true 2>/dev/null; then as_root=(sudo -n); else can_install=no; fi
fi
apt() { DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=120 "$@"; }

# qemu, a static busybox for the guest, cpio for the initramfs, xz for compressed modules.
missing=()
for package in qemu-system-x86 busybox-static cpio xz-utils; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  [ $can_install = yes ] || skip "needs ${missing[*]} and cannot install them (not root)"
  echo "uhid_vm_test: installing ${missing[*]}"
  { apt update -qq && apt install -y -qq --no-install-recommends "${missing[@]}"; } >/dev/null 2>&1 ||
    skip "could not install ${missing[*]}"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The kernel: the package the metapackage points at now, unpacked (never installed) into the
# cache once.
kernel_package() {
  apt-cache depends "$kernel_meta" 2>/dev/null | awk '/Depends: linux-image-/ { print $2; exit }'
}
mkdir -p "$cache"
package=$(kernel_package)
if [ -z "$package" ] && [ $can_install = yes ]; then
  apt update -qq >/dev/null 2>&1 || true
  package=$(kernel_package)
fi
if [ -z "$package" ]; then
  # Without package lists a kernel unpacked before will do.
  package=$(find "$cache" -mindepth 1 -maxdepth 1 -type d -name 'linux-image-*' -printf '%f\n' |
    sort | tail -n 1)
  [ -n "$package" ] || skip "cannot resolve $kernel_meta and no kernel is cached"
fi
kernel_dir=$cache/$package
if [ ! -f "$kernel_dir/vmlinuz" ]; then
  echo "uhid_vm_test: fetching $package"
  (cd "$work" && apt-get download "$package") >"$work/download.log" 2>&1 || {
    cat "$work/download.log"
    skip "cannot download $package"
  }
  mkdir -p "$work/deb" "$work/kernel/modules"
  dpkg-deb --fsys-tarfile "$work"/*.deb |
    tar -x -C "$work/deb" --wildcards './boot/vmlinuz-*' '*/kernel/drivers/hid/*'
  cp "$work"/deb/boot/vmlinuz-* "$work/kernel/vmlinuz"
  for module in "${modules[@]}"; do
    file=$(find "$work/deb" -path "*/kernel/drivers/hid/$module.ko*" | head -n 1)
    # busybox's insmod reads plain modules only.
    case $file in
      *.ko) cp "$file" "$work/kernel/modules/$module.ko" ;;
      *.ko.xz) xz -dc "$file" >"$work/kernel/modules/$module.ko" ;;
      *)
        echo "uhid_vm_test: $package has no readable $module module (${file:-none})" >&2
        exit 1
        ;;
    esac
  done
  rm -rf "$kernel_dir"
  mv "$work/kernel" "$kernel_dir"
  rm -rf "$work/deb" "$work"/*.deb
fi

# The udev daemon: Debian's udev package, unpacked (never installed) into the cache once. Its
# daemon is udevadm started under the name systemd-udevd.
udev_dir=$cache/udev
if [ ! -x "$udev_dir/bin/udevadm" ]; then
  echo "uhid_vm_test: fetching udev"
  (cd "$work" && apt-get download udev) >"$work/download.log" 2>&1 || {
    cat "$work/download.log"
    skip "cannot download udev"
  }
  rm -rf "$udev_dir" "$work/udev"
  dpkg-deb -x "$work"/udev_*.deb "$work/udev"
  mkdir -p "$work/udev-keep/bin" "$work/udev-keep/rules.d"
  cp "$work/udev/bin/udevadm" "$work/udev-keep/bin/"
  cp "$work"/udev/lib/udev/rules.d/*.rules "$work/udev-keep/rules.d/"
  mv "$work/udev-keep" "$udev_dir"
  rm -rf "$work/udev" "$work"/udev_*.deb
fi

# The initramfs: busybox, the modules, udev, the programs, Qt's offscreen platform, the probe
# and every shared library they load, each under the path the dynamic loader looks it up by.
root=$work/root
mkdir -p "$root"/{bin,dev,proc,sys,tmp,run,modules,qt/plugins/platforms,qt/plugins/generic,etc}
mkdir -p "$root"/{usr/share/fonts,lib/systemd,lib/udev/rules.d}
cp /bin/busybox "$root/bin/busybox"
cp "$kernel_dir"/modules/*.ko "$root/modules/"
cp "$udev_dir/bin/udevadm" "$root/bin/udevadm"
ln -s /bin/udevadm "$root/lib/systemd/systemd-udevd"
cp "$udev_dir"/rules.d/*.rules "$root/lib/udev/rules.d/"
cp "$simulator" "$root/bin/ferrolink-sim"
cp "$guest" "$root/bin/uhidguest"
cp "$linkpanel" "$root/bin/linkpanel"
cp "$platform_plugin" "$root/qt/plugins/platforms/"
cp "$probe_plugin" "$root/qt/plugins/generic/"
# Fontconfig's setup and two fonts, so that the window measures its texts as elsewhere.
cp -rL /etc/fonts "$root/etc/" 2>/dev/null || true
cp /usr/share/fonts/truetype/dejavu/DejaVuSans{,Mono}.ttf "$root/usr/share/fonts/" 2>/dev/null || true
libraries=$(ldd "$simulator" "$guest" "$linkpanel" "$probe_plugin" "$platform_plugin" \
  "$udev_dir/bin/udevadm")
if grep -q 'not found' <<<"$libraries"; then
  grep 'not found' <<<"$libraries" >&2
  exit 1
fi
while read -r library; do
  mkdir -p "$root$(dirname "$library")"
  cp -L "$library" "$root$library"
done < <(awk '$2 == "=>" && $3 ~ /^\// { print $3 }
              $1 ~ /^\// && $1 !~ /:$/ { print $1 }' <<<"$libraries" | sort -u)
module_list=${modules[*]}
cat >"$root/init" <<EOF
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /run
mkdir -m 700 /tmp/runtime
mode=kernel
grep -q 'ferrolink.udev=1' /proc/cmdline && mode=udev
if [ \$mode = udev ]; then
  /lib/systemd/systemd-udevd --daemon
  for i in \$(seq 100); do [ -S /run/udev/control ] && break; sleep 0.1; done
fi
echo "FERROLINK-VM-UDEV: \$mode"
for module in $module_list; do
  if ! insmod /modules/\$module.ko; then
    echo "FERROLINK-VM-RESULT: FAIL insmod \$module"
    poweroff -f
  fi
done
echo "FERROLINK-VM-MODULES: loaded at \$(cut -d ' ' -f 1 /proc/uptime) s"
cd /tmp
QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH=/qt/plugins XDG_RUNTIME_DIR=/tmp/runtime HOME=/tmp \\
  /bin/uhidguest /bin/ferrolink-sim /bin/linkpanel \$mode
echo "FERROLINK-VM-EXIT: \$?"
poweroff -f
EOF
chmod +x "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet) >"$work/initrd"

# qemu exits 0 whatever the guest did: only the guest's result line counts. Boots once with
# the udev daemon, once without.
failed=0
for mode in udev kernel; do
  log=$cache/last-run-$mode.log
  started=$(date +%s%N)
  status=0
  udev_flag=0
  [ $mode = udev ] && udev_flag=1
  timeout "$boot_timeout" qemu-system-x86_64 -accel tcg -m 1024 -nodefaults -display none \
    -serial stdio -net none -no-reboot -kernel "$kernel_dir/vmlinuz" -initrd "$work/initrd" \
    -append "console=ttyS0 quiet panic=-1 ferrolink.udev=$udev_flag" </dev/null >"$work/console" 2>&1 ||
    status=$?
  tr -d '\r' <"$work/console" >"$log"
  seconds=$((($(date +%s%N) - started) / 1000000))
  ran="uhid_vm_test ($mode): $package, qemu ran $((seconds / 1000)).$(printf '%03d' $((seconds % 1000))) s"

  if grep -q "^FERROLINK-VM-RESULT: PASS $mode" "$log"; then
    grep -E '^(CHECK|FERROLINK-)' "$log"
    echo "$ran"
    continue
  fi
  if [ $status -ne 0 ] && [ $status -ne 124 ] && ! grep -q '^FERROLINK-' "$log"; then
    cat "$log"
    skip "qemu did not run (exit $status)"
  fi
  echo "$ran"
  [ $status -eq 124 ] && echo "uhid_vm_test ($mode): the guest did not finish within ${boot_timeout} s"
  echo "--- guest console, $mode (end) ---"
  tail -n 60 "$log"
  failed=1
done
exit $failed
