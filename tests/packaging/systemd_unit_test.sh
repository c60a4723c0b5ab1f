#!/usr/bin/env bash
# The gateway's systemd unit as systemd reads it: systemd-analyze verify finds nothing in a
# root made of the unit, the built ferrolink in its installed place and this machine's own
# units; systemd-analyze security sees it run as a user of its own with the hardening it
# should have; the options file sets only the variables the unit reads, and its examples use
# only options that `ferrolink gateway` knows. With DROPIN, the unit is read with that drop-in
# (the restart back-off), whose settings this systemd must know. Exits 77 where systemd-analyze is
# missing.
# Usage: systemd_unit_test.sh UNIT DEFAULTS_FILE FERROLINK [DROPIN]
set -euo pipefail

unit=$1 defaults=$2 ferrolink=$3 dropin=${4:-}
name=$(basename "$unit")

if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is missing (package systemd)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The targets the unit names come from this machine's systemd; links and drop-in folders are
# left out, as verify refuses linked units and names every link it cannot follow.
units=$work/root/usr/lib/systemd/system
mkdir -p "$units" "$work/root/usr/bin"
find /usr/lib/systemd/system -maxdepth 1 -type f -exec cp -t "$units" {} +
cp "$unit" "$units/$name"
if [ -n "$dropin" ]; then
  mkdir "$units/$name.d"
  cp "$dropin" "$units/$name.d/"
fi
cp "$ferrolink" "$work/root/usr/bin/ferrolink"

# verify returns 0 for some findings (unknown keys, bad values) and only prints them.
if ! systemd-analyze verify --root="$work/root" --man=no "$name" >"$work/verify.log" 2>&1; then
  fail "systemd-analyze verify fails"
fi
if [ -s "$work/verify.log" ]; then
  cat "$work/verify.log"
  fail "systemd-analyze verify has findings"
fi

systemd-analyze security --offline=yes --root="$work/root" "$name" >"$work/security.log" 2>&1 ||
  { cat "$work/security.log"; fail "systemd-analyze security fails"; }
grep 'Overall exposure' "$work/security.log" || true
for setting in 'User=/DynamicUser=' 'NoNewPrivileges=' 'ProtectSystem=' 'ProtectHome=' \
  'PrivateTmp=' 'CapabilityBoundingSet=~CAP_SYS_ADMIN' 'RestrictSUIDSGID='; do
  grep -qF "✓ $setting " "$work/security.log" || fail "$setting is not in force"
done

# The unit reads the options file from its installed place.
environment_file=$(sed -n 's/^EnvironmentFile=-\{0,1\}//p' "$unit")
[ "$environment_file" = /etc/default/ferrolink-gateway ] ||
  fail "EnvironmentFile is '$environment_file'"

# Every variable the options file sets, or shows commented out, is one the unit or the program
# reads: a misspelt name would be ignored without a word.
known="FERROLINK_GATEWAY_OPTIONS FERROLINK_MQTT_PASSWORD"
while read -r variable; do
  grep -qw -- "$variable" <<<"$known" || fail "the options file sets unknown $variable"
done < <(sed -n 's/^#\{0,1\}\([A-Z_][A-Z0-9_]*\)=.*/\1/p' "$defaults")
grep -q '^FERROLINK_GATEWAY_OPTIONS=' "$defaults" || fail "the options file sets no options"
grep -qF '$FERROLINK_GATEWAY_OPTIONS' "$unit" || fail "the unit does not pass the options"

help=$("$ferrolink" gateway --help)
while read -r option; do
  grep -qE -- "(^|[ ,])$option([ =,]|$)" <<<"$help" ||
    fail "the options file uses $option, which ferrolink gateway does not know"
done < <(sed -n 's/^#\{0,1\}FERROLINK_GATEWAY_OPTIONS=//p' "$defaults" | grep -oE -- '--[a-z-]+' |
  sort -u)

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "the unit and its options file check out"
