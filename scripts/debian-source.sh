# shellcheck shell=bash
# Sourced by scripts/windows.sh: Debian's source packages, fetched through a source list of
# their own under $deps, so that the machine's apt configuration stays as it is, and kept in
# $deps/src/ with a stamp each.
. scripts/debian-archive.sh

apt_options=(
  -o Dir::Etc::SourceList="$deps/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$deps/apt/lists" -o Dir::Cache="$deps/apt" -o APT::Sandbox::User=root
)
write_source_list() {
  local codename
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg archive security
  archive=$(debian_archive) && security=$(debian_security_archive) || return 1
  cat >"$deps/sources.list" <<SOURCES
deb-src [signed-by=$keyring] $archive $codename main
deb-src [signed-by=$keyring] $archive $codename-updates main
deb-src [signed-by=$keyring] $security $codename-security main
SOURCES
}

apt_updated=
apt_update_once() {
  [ -n "$apt_updated" ] && return 0
  mkdir -p "$deps/apt/lists/partial" "$deps/apt/archives/partial"
  write_source_list
  apt-get "${apt_options[@]}" update -qq >&2
  apt_updated=1
}

# Unpacks Debian's source of package $1 inside the folder $2 and prints the one folder apt-get
# made there, and nothing else: what apt-get and dpkg-source say goes to standard error.
# Fails when Debian does not serve the source.
debian_source() {
  local name=$1 into=$2
  apt_update_once
  (cd "$into" && apt-get "${apt_options[@]}" source -qq "$name") >&2 || return 1
  local unpacked
  unpacked=$(find "$into" -mindepth 1 -maxdepth 1 -type d)
  if [ -z "$unpacked" ] || [ "$(printf '%s\n' "$unpacked" | wc -l)" -ne 1 ]; then
    echo "apt-get source $name did not unpack one folder" >&2
    return 1
  fi
  echo "$unpacked"
}

# Moves the unpacked source $2 into src/ and writes the stamp src/<$1>.fetched, last, naming
# its folder. A fetch that was interrupted has no stamp and starts afresh.
keep_source() {
  local name=$1 tree=$2
  mkdir -p "$deps/src"
  rm -rf "${deps:?}/src/${tree##*/}"
  mv "$tree" "$deps/src/"
  echo "${tree##*/}" >"$deps/src/$name.fetched"
}

# Fetches a package's Debian source once into src/<name>-<version>/, through a folder of its
# own from which it is moved into place whole.
fetch_source() {
  local name=$1
  local partial=$deps/src/.partial-$name
  [ -f "$deps/src/$name.fetched" ] && return 0
  echo "== source of $name"
  rm -rf "$partial"
  mkdir -p "$partial"
  local unpacked
  unpacked=$(debian_source "$name" "$partial") || {
    echo "could not fetch Debian's source of $name" >&2
    exit 1
  }
  keep_source "$name" "$unpacked"
  rm -rf "$partial"
}

# The folder a package's source was fetched into.
source_dir() {
  echo "$deps/src/$(cat "$deps/src/$1.fetched")"
}

# Applies the patch $2 to the fetched source of package $1 unless the source has it already
# (a later release's own fix); fails when the source neither has nor takes it.
patch_source() {
  local src fix=$2
  src=$(source_dir "$1")
  patch -d "$src" -p1 --force --reverse --dry-run --silent <"$fix" >/dev/null 2>&1 && return 0
  patch -d "$src" -p1 --batch --forward --silent <"$fix" || {
    echo "the source of $1 neither has nor takes $fix" >&2
    return 1
  }
}
