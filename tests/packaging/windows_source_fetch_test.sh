#!/usr/bin/env bash
# scripts/windows.sh's fetch of Debian's sources, against a stand-in apt-get that prints on
# standard output what the real one and its dpkg-source print there: only the unpacked
# folder's name may come back from the fetch, or the source is moved to a wrong name.
# Usage: windows_source_fetch_test.sh SOURCE-TREE
set -uo pipefail
tree=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/apt-get" <<'FAKE'
#!/bin/sh
for word; do command=$word; case $word in indextargets | update | source) break ;; esac; done
case $command in
indextargets)
  printf '%s\n' 'http://archive.example/debian/ bookworm deb' \
    'http://archive.example/debian-security/ bookworm-security deb'
  ;;
update) echo 'Reading package lists...' ;;
source)
  name=$(eval echo "\${$#}")
  echo "NOTICE: '$name' packaging is maintained in the 'Git' version control system at:"
  echo "Need to get 313 kB of source archives."
  echo "dpkg-source: info: extracting $name in $name-1.0"
  echo "dpkg-source: info: unpacking ${name}_1.0.orig.tar.xz"
  mkdir "$name-1.0" && touch "$name-1.0/CMakeLists.txt" "${name}_1.0.dsc" "${name}_1.0.orig.tar.xz"
  ;;
esac
FAKE
chmod +x "$work/bin/apt-get"
PATH=$work/bin:$PATH
deps=$work/deps
cd "$tree" || exit 1
. scripts/debian-source.sh
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

fetch_source hidapi >"$work/said" || fail "fetch_source hidapi failed"
[ "$(cat "$deps/src/hidapi.fetched" 2>/dev/null)" = hidapi-1.0 ] ||
  fail "the stamp names '$(cat "$deps/src/hidapi.fetched" 2>/dev/null)', not hidapi-1.0"
[ -f "$(source_dir hidapi)/CMakeLists.txt" ] || fail "the source is not in $(source_dir hidapi)"
[ ! -e "$deps/src/.partial-hidapi" ] || fail "the partial folder was left behind"
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
grep -q "^deb-src \[signed-by=.*\] http://archive.example/debian $codename main$" "$deps/sources.list" ||
  fail "the source list does not name the machine's archive and release"
# Fetched once: a second call asks apt nothing.
rm "$work/bin/apt-get"
fetch_source hidapi >/dev/null || fail "a fetched source was fetched again"
[ $status -eq 0 ] && echo "windows source fetch: all cases pass"
exit $status
