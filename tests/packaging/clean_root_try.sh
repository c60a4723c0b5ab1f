#!/usr/bin/env bash
# A package on a machine that has nothing else: runs lintian on it, makes a clean root of the
# Debian release and architecture it was built for (debootstrap --variant=minbase, kept as a
# tarball under CACHE/roots; another architecture runs under qemu's user-mode emulation),
# installs the package there with apt so that its Depends come in and nothing else, and checks
# that every program finds its libraries. Then, with the test's own tools installed after that
# check, inside the root:
#   - with --unit-tests BUILD_DIR, the GoogleTest programs of that build (the package's own
#     architecture), each run whole;
#   - as a user of its own, ferrolink-sim with a master module, `ferrolink list` and
#     `ferrolink send` against it;
#   - the gateway as its service does it (the installed unit's user, groups, options file and
#     command) against mosquitto on loopback, until the master's first cycle is published;
#   - under Xvfb, linkpanel until it has found the simulated module and pageflash until its
#     window shows, each with a screenshot into CACHE/<release>-<arch>/.
# Needs root (chroot, mounts). Exits 77 only where the Debian archive cannot be reached.
# Usage: clean_root_try.sh DEB XSCREENSHOT FONTRESOLVE CACHE [--unit-tests BUILD_DIR]
set -euo pipefail

deb=$(realpath "$1") xscreenshot=$2 fontresolve=$3 cache=$(realpath -m "$4")
shift 4
unit_build=
if [ "${1:-}" = --unit-tests ]; then
  unit_build=$(realpath "$2")
  shift 2
fi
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
. "$(dirname "$0")/../../scripts/debian-root.sh"
mirror=$(debian_archive)
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
[[ $version =~ \+deb([0-9]+)$ ]] || fail "the version $version names no Debian release"
release=${BASH_REMATCH[1]}
suite=$(debian_codename "$release")
if ! wget -q -T 20 -t 2 -O /dev/null "$mirror/dists/$suite/Release"; then
  echo "the Debian archive at $mirror cannot be reached"
  exit 77
fi
out=$cache/$suite-$arch
mkdir -p "$out"

work=$(mktemp -d)
root=$work/root
mosquitto_pid=
gateway=
cleanup() {
  # Whatever a failed step left running in the root, before the root goes; what already
  # ended is no error.
  [ -n "$gateway" ] && kill "$gateway" 2>/dev/null || true
  [ -f "$root/tmp/service-sim.pid" ] && kill "$(cat "$root/tmp/service-sim.pid")" 2>/dev/null || true
  [ -n "$mosquitto_pid" ] && kill "$mosquitto_pid" 2>/dev/null || true
  unmount_all_quietly
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
started=$SECONDS
step() { echo "[$((SECONDS - started)) s] $*"; }

step "lintian $(basename "$deb")"
# Errors fail the test; warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"

tarball=$(root_tarball "$cache/roots" "$release" "$arch" minbase) || fail "no clean root"
enter_root "$tarball" "$root"

step "apt install of the package alone (Debian $release, $arch)"
cp "$deb" "$root/tmp/ferrolink.deb"
in_root "$root" apt-get update -qq >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get update"; }
if ! in_root "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
  --no-install-recommends /tmp/ferrolink.deb >"$work/apt.log" 2>&1; then
  cat "$work/apt.log"
  fail "apt cannot install the package"
fi
grep -c '^Setting up' "$work/apt.log" | sed 's/^/packages set up: /'

# Every library the programs link is there.
for program in linkpanel pageflash ferrolink ferrolink-sim; do
  [ -x "$root/usr/bin/$program" ] || fail "/usr/bin/$program is not installed"
  missing=$(in_root "$root" ldd "/usr/bin/$program" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$program lacks libraries: $missing"
done

# What the test itself needs; installed after the check above, so that none of it can stand in
# for a dependency the package forgot.
step "apt install of Xvfb, xdotool and mosquitto for the test"
in_root "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  xvfb xauth xdotool mosquitto mosquitto-clients >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt: the test's tools"; }
cp "$xscreenshot" "$root/usr/local/bin/xscreenshot"
cp "$fontresolve" "$root/usr/local/bin/fontresolve"

if [ -n "$unit_build" ]; then
  step "the unit tests of $unit_build"
  # Where the build root had the build and the source.
  mount_into "$root/build" --bind "$unit_build"
  mount_into "$root/src" --bind "$(realpath "$(dirname "$0")/../..")"
  failed=()
  while read -r program; do
    printf '%s: ' "${program#"$unit_build"/}"
    if in_root "$root" sh -c 'cd "$(dirname "$1")" && "$1" --gtest_brief=1' - "$program" \
      >"$work/unit.log" 2>&1; then
      grep -E '^\[  PASSED  \]' "$work/unit.log" || echo passed
    else
      echo FAILED
      cat "$work/unit.log"
      failed+=("$program")
    fi
  done <"$unit_build/unit-tests.txt"
  [ ${#failed[@]} -eq 0 ] || fail "unit tests failed: ${failed[*]}"
fi

step "ferrolink against ferrolink-sim, as a user of its own"
in_root "$root" useradd --create-home --groups ferrolink tester
cat >"$root/tmp/cli.sh" <<'EOF'
#!/bin/bash
# Runs inside the clean root as the test's user.
set -euo pipefail
export XDG_RUNTIME_DIR=/tmp/runtime-tester
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
ferrolink-sim --slave 1 >/tmp/cli-sim.log 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  ferrolink list >/tmp/list.txt 2>&1 && grep -q simulator /tmp/list.txt && break
  sleep 0.2
done
cat /tmp/list.txt
grep -q simulator /tmp/list.txt || { echo "FAIL: ferrolink list found no simulated master"; exit 1; }
answer=$(ferrolink send '#tem' --timeout 5)
echo "#tem: $answer"
[ -n "$answer" ] || { echo "FAIL: no answer to #tem"; exit 1; }
EOF
chmod 755 "$root/tmp/cli.sh"
in_root "$root" setpriv --reuid tester --regid tester --init-groups /tmp/cli.sh ||
  fail "ferrolink did not work against the simulator"

step "the gateway as its service, against mosquitto"
port=$((20000 + RANDOM % 20000))
printf 'listener %s 127.0.0.1\nallow_anonymous true\n' "$port" >"$root/tmp/mosquitto.conf"
chroot "$root" /usr/sbin/mosquitto -c /tmp/mosquitto.conf >"$work/mosquitto.log" 2>&1 &
mosquitto_pid=$!
sed -i "s|^FERROLINK_GATEWAY_OPTIONS=.*|FERROLINK_GATEWAY_OPTIONS=\"--broker mqtt://127.0.0.1:$port --slaves 1\"|" \
  "$root/etc/default/ferrolink-gateway"
# The installed unit's own lines, as systemd would use them (a root has no systemd running).
unit=$root/lib/systemd/system/ferrolink-gateway.service
unit_value() { sed -n "s/^$1=//p" "$unit"; }
user=$(unit_value User) group=$(unit_value Group) groups=$(unit_value SupplementaryGroups)
state_dir=/var/lib/$(unit_value StateDirectory)
exec_start=$(unit_value ExecStart)
[ -n "$user" ] && [ -n "$exec_start" ] || fail "the unit names no User or ExecStart"
in_root "$root" install -d -o "$user" -g "$group" -m 700 "$state_dir"
cat >"$root/tmp/service.sh" <<EOF
#!/bin/bash
# The service's command as its user, with the options systemd read for it; the simulator as
# that user too, so that the gateway finds its master module.
ferrolink-sim --slave 1 >/tmp/service-sim.log 2>&1 &
echo \$! >/tmp/service-sim.pid
sleep 1
exec $exec_start
EOF
chmod 755 "$root/tmp/service.sh"
# systemd reads the options file as root, before it drops to the service's user.
chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 sh -c '
  set -a && . /etc/default/ferrolink-gateway && set +a &&
  exec setpriv --reuid "$1" --regid "$2" --groups "$3" /tmp/service.sh' - \
  "$user" "$group" "$groups" >"$work/gateway.log" 2>&1 &
gateway=$!
published=
for _ in $(seq 30); do
  published=$(in_root "$root" mosquitto_sub -h 127.0.0.1 -p "$port" \
    -t 'ferrolink/+/master/state' -v -C 1 -W 90 2>&1 || true)
  # Until mosquitto listens.
  [[ $published == *refused* ]] || break
  sleep 1
done
kill -TERM "$gateway" 2>/dev/null || true
wait "$gateway" 2>/dev/null || true
kill "$(cat "$root/tmp/service-sim.pid" 2>/dev/null)" 2>/dev/null || true
echo "published: ${published:-nothing}"
if [[ $published != *'/master/state {'* ]]; then
  echo "--- gateway"
  cat "$work/gateway.log"
  fail "the gateway published no cycle of the master"
fi

cat >"$root/tmp/session.sh" <<EOF
#!/bin/bash
# Runs inside the clean root on Xvfb's display.
set -euo pipefail
export XDG_RUNTIME_DIR=/tmp/runtime
mkdir -m 700 -p "\$XDG_RUNTIME_DIR"
cleanup() { kill \$(jobs -p) 2>/dev/null || true; }
trap cleanup EXIT

# The forms' font and the console's, from the package's own dependencies.
for wanted in "$layout_font" "DejaVu Sans Mono"; do
  font=\$(fontresolve "\$wanted")
  echo "font: \$font"
  [ "\$font" = "\$wanted" ] || { echo "FAIL: the windows get \$font, not \$wanted"; exit 1; }
done

ferrolink-sim --slave 1 --log >/tmp/sim.out 2>/tmp/sim.err &
linkpanel >/tmp/linkpanel.out 2>&1 &
window=\$(timeout 60 xdotool search --sync --onlyvisible --name '^USB - Linkpanel') ||
  { echo "FAIL: no Linkpanel window"; exit 1; }
# Linkpanel sends "#clk" the moment it has found the module and shows "Device gefunden".
clk="output report 01 23 63 6c 6b"
for _ in \$(seq 300); do
  grep -q "\$clk" /tmp/sim.err && break
  sleep 0.2
done
grep -q "\$clk" /tmp/sim.err || { echo "FAIL: Linkpanel did not find the module"; exit 1; }
sleep 1 # a frame for the status text
xscreenshot /tmp/linkpanel.png "\$window"

mkdir -p /tmp/pageflash && cd /tmp/pageflash
pageflash >/tmp/pageflash.out 2>&1 &
window=\$(timeout 60 xdotool search --sync --onlyvisible --name '^Firmware Update') ||
  { echo "FAIL: no Pageflash window"; exit 1; }
sleep 1
xscreenshot /tmp/pageflash.png "\$window"
echo "both windows shown"
EOF
chmod +x "$root/tmp/session.sh"

step "the installed programs under Xvfb"
status=0
in_root "$root" xvfb-run -a -s "-screen 0 1280x800x24" /tmp/session.sh || status=$?
for log in sim.out sim.err linkpanel.out pageflash.out; do
  [ -s "$root/tmp/$log" ] && { echo "--- $log"; grep -v 'output report' "$root/tmp/$log" || true; }
done
[ "$status" -eq 0 ] || fail "the programs did not run in the clean root"
# Qt names a plugin or library it could not load on standard error.
if grep -iE 'could not (find|load)|cannot (open|load)|not found' \
  "$root/tmp/linkpanel.out" "$root/tmp/pageflash.out"; then
  fail "a library or plugin is missing"
fi
cp "$root/tmp/linkpanel.png" "$root/tmp/pageflash.png" "$out/"
step "passed; screenshots in $out/"
