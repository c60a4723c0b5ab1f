#!/usr/bin/env bash
# Builds the Debian package of an already built tree with cpack into a temporary directory and
# checks its files, its control fields, its maintainer scripts and what lintian says of it; as
# root it also lets apt resolve the package's dependencies (simulated, nothing is installed).
# Exits 77 where the Debian tools are missing.
# Usage: deb_package_test.sh CPACK CPACK_CONFIG VERSION BUILD_DIR SOURCE_DIR
set -euo pipefail

cpack=$1 cpack_config=$2 version=$3 build_dir=$4 source_dir=$5
shopt -s nullglob

for tool in dpkg-deb dpkg-shlibdeps lintian; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing (packages dpkg, dpkg-dev, lintian)"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if ! "$cpack" --config "$cpack_config" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack did not build the package"
  exit 1
fi
debs=("$work"/out/*.deb)
if [ ${#debs[@]} -ne 1 ]; then
  echo "FAIL: expected one .deb, got: ${debs[*]}"
  exit 1
fi
deb=${debs[0]}
echo "package: $(basename "$deb")"

# Files: exactly these, with these modes, owned by root. Anything else (a test or benchmark
# program, a file under the build tree's path) is a packaging fault.
declare -A expected=(
  [./usr/bin/linkpanel]=-rwxr-xr-x
  [./usr/bin/pageflash]=-rwxr-xr-x
  [./usr/bin/ferrolink-sim]=-rwxr-xr-x
  [./usr/bin/ferrolink]=-rwxr-xr-x
  [./usr/share/man/man1/ferrolink.1.gz]=-rw-r--r--
  [./usr/share/man/man1/linkpanel.1.gz]=-rw-r--r--
  [./usr/share/man/man1/pageflash.1.gz]=-rw-r--r--
  [./usr/share/man/man1/ferrolink-sim.1.gz]=-rw-r--r--
  [./usr/share/bash-completion/completions/ferrolink]=-rw-r--r--
  [./usr/share/applications/example.ferrolink.Linkpanel.desktop]=-rw-r--r--
  [./usr/share/applications/example.ferrolink.Pageflash.desktop]=-rw-r--r--
  [./usr/share/icons/hicolor/scalable/apps/example.ferrolink.Linkpanel.svg]=-rw-r--r--
  [./usr/share/icons/hicolor/scalable/apps/example.ferrolink.Pageflash.svg]=-rw-r--r--
  [./usr/share/metainfo/example.ferrolink.Linkpanel.metainfo.xml]=-rw-r--r--
  [./usr/share/metainfo/example.ferrolink.Pageflash.metainfo.xml]=-rw-r--r--
  [./usr/lib/udev/rules.d/60-ferrolink.rules]=-rw-r--r--
  [./usr/lib/systemd/system/ferrolink-gateway.service]=-rw-r--r--
  [./etc/default/ferrolink-gateway]=-rw-------
  [./usr/share/doc/ferrolink/copyright]=-rw-r--r--
  [./usr/share/doc/ferrolink/changelog.Debian.gz]=-rw-r--r--
)
# Debian 13's systemd spaces the gateway's restarts out through a drop-in.
release=$(. /etc/os-release && echo "$VERSION_ID")
if [ "$release" -ge 13 ]; then
  expected[./usr/lib/systemd/system/ferrolink-gateway.service.d/restart-backoff.conf]=-rw-r--r--
fi
declare -A found=()
while read -r mode owner _ _ _ path _; do
  case "$path" in
    ./ | ./usr/* | ./etc/ | ./etc/default/ | ./etc/default/ferrolink-gateway) ;;
    *) fail "entry outside /usr and the gateway's options file: $path" ;;
  esac
  case "$path" in
    *"$build_dir"* | *"$source_dir"*) fail "entry with a build or source path: $path" ;;
  esac
  [ "$owner" = root/root ] || fail "$path is owned by $owner"
  [ "${mode:0:1}" = d ] && continue
  found[$path]=1
  if [ -z "${expected[$path]:-}" ]; then
    fail "unexpected file $path"
  elif [ "$mode" != "${expected[$path]}" ]; then
    fail "$path has mode $mode, expected ${expected[$path]}"
  fi
done < <(dpkg-deb -c "$deb")
for path in "${!expected[@]}"; do
  [ -n "${found[$path]:-}" ] || fail "missing $path"
done

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = ferrolink ] || fail "Package is '$(field Package)'"
# The Debian release built on is part of the version (1.2.0-1+deb12).
[ "$(field Version)" = "$version-1+deb$release" ] ||
  fail "Version is '$(field Version)', expected $version-1+deb$release"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
  fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = electronics ] || fail "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
depends=$(field Depends)
echo "Depends: $depends"
# The names alone, one a line: "a (>= 1), b | c" gives a, b and c.
depend_names=$(tr ',|' '\n' <<<"$depends" | sed -e 's/(.*)//' -e 's/[[:space:]]//g')
# Every library a program needs comes with a package the Depends name, whatever this release
# calls it (Debian 13's t64 names, say): the package that holds the library the program is
# linked against on the build machine (dpkg may know it under /lib or /usr/lib).
owner_of() {
  local candidate owner
  for candidate in "$1" "$(readlink -f "$1")" "/usr$1" "${1#/usr}"; do
    owner=$(dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1)
    [ -n "$owner" ] && { echo "$owner"; return; }
  done
}
dpkg-deb -x "$deb" "$work/root"
for program in "$work"/root/usr/bin/*; do
  needed=$(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }')
  while read -r library path; do
    grep -qx -- "$library" <<<"$needed" || continue # a library's own, not the program's
    owner=$(owner_of "$path")
    [ -n "$owner" ] || fail "no package holds $path, which $(basename "$program") needs"
    grep -qx -- "$owner" <<<"$depend_names" ||
      fail "Depends lacks $owner, which holds $library for $(basename "$program")"
  done < <(ldd "$program" | awk '$2 == "=>" && $3 ~ /^\// { print $1, $3 }')
done
# What no program links but the package needs all the same.
for name in udev adduser qt6-qpa-plugins qt6-translations-l10n fonts-liberation fonts-dejavu-core; do
  grep -qx -- "$name" <<<"$depend_names" || fail "Depends lacks $name"
done

# Maintainer scripts: present, executable and valid shell.
dpkg-deb -e "$deb" "$work/control"
for script in postinst prerm postrm; do
  if [ ! -x "$work/control/$script" ]; then
    fail "no executable $script"
  elif ! bash -n "$work/control/$script"; then
    fail "$script is not valid shell"
  fi
done

# The options file, which may hold a password, is a conffile: an upgrade keeps the admin's.
[ "$(cat "$work/control/conffiles" 2>/dev/null)" = /etc/default/ferrolink-gateway ] ||
  fail "conffiles is not the gateway's options file alone"

# The installed tree: programs that find their libraries on the system alone, and no file
# that carries a path of the machine that built it.
dpkg-deb -x "$deb" "$work/root"
if command -v readelf >/dev/null; then
  for program in "$work"/root/usr/bin/*; do
    if readelf -d "$program" | grep -Eq '\((RPATH|RUNPATH)\)'; then
      fail "$(basename "$program") carries a library search path"
    fi
  done
fi
for dir in "$build_dir" "$source_dir"; do
  while IFS= read -r file; do
    fail "${file#"$work/root"} contains $dir"
  done < <(grep -rlF -- "$dir" "$work/root" || true)
done

# The access rule is installed as written; what it grants is checked by the udev rules test.
cmp -s "$work/root/usr/lib/udev/rules.d/60-ferrolink.rules" \
  "$source_dir/packaging/udev/60-ferrolink.rules" || fail "the installed udev rule differs"

# Every program has a manual page that man can format without warnings.
for program in "$work"/root/usr/bin/*; do
  page="$work/root/usr/share/man/man1/$(basename "$program").1.gz"
  if [ ! -f "$page" ]; then
    fail "no manual page for $(basename "$program")"
  elif command -v groff >/dev/null; then
    warnings=$(zcat "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1) ||
      fail "groff cannot format $(basename "$page")"
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
  fi
done

# Every desktop entry starts a packaged program and shows a packaged icon; every metainfo
# file names a packaged desktop entry.
for desktop in "$work"/root/usr/share/applications/*.desktop; do
  name=$(basename "$desktop")
  exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  if [ -z "$exec" ] || [ ! -x "$work/root/usr/bin/$exec" ]; then
    fail "$name starts '$exec', not packaged"
  fi
  icons=("$work"/root/usr/share/icons/hicolor/*/apps/"$icon".*)
  if [ -z "$icon" ] || [ ${#icons[@]} -eq 0 ]; then
    fail "$name shows icon '$icon', not packaged"
  fi
done
for metainfo in "$work"/root/usr/share/metainfo/*.metainfo.xml; do
  launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
  if [ -z "$launchable" ] || [ ! -f "$work/root/usr/share/applications/$launchable" ]; then
    fail "$(basename "$metainfo") launches '$launchable', not packaged"
  fi
done

# lintian: no errors, and no program without its manual page.
lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
grep -q '^E: ' "$work/lintian.log" && fail "lintian reports errors"
grep -q 'no-manual-page' "$work/lintian.log" && fail "lintian finds a program without a manual page"

# apt can resolve the package's dependencies; a simulation needs root but changes nothing.
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  if ! apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.log" 2>&1; then
    cat "$work/apt.log"
    fail "apt-get cannot resolve the package's dependencies"
  fi
else
  echo "not root: apt-get's dependency check skipped"
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "package checks passed"
