# shellcheck shell=bash
# Sourced by the scripts that work in Debian roots of their own: a root is made once with
# debootstrap (--variant=minbase, then apt for the packages asked for) and kept as a tarball;
# each use unpacks it afresh, so that nothing one use leaves behind is seen by the next.
# Needs root (debootstrap, chroot, mounts). An arm64 root on an amd64 machine runs through
# qemu's user-mode emulation (use_foreign_arch below).
_debian_root_scripts=$(dirname "${BASH_SOURCE[0]}")
. "$_debian_root_scripts/root-mounts.sh"
. "$_debian_root_scripts/debian-archive.sh"

# The codename of Debian release number $1.
debian_codename() {
  case $1 in
  12) echo bookworm ;;
  13) echo trixie ;;
  *)
    echo "Debian $1 is not a release these scripts know" >&2
    return 1
    ;;
  esac
}

# Lets the kernel start ARCH's programs through qemu-user-static's emulator, as systemd-binfmt
# does at boot (a container or a chroot has no such boot). Nothing to do for the machine's own.
use_foreign_arch() {
  local arch=$1 name
  [ "$arch" = "$(dpkg --print-architecture)" ] && return 0
  case $arch in
  arm64) name=qemu-aarch64 ;;
  *)
    echo "no emulator for $arch" >&2
    return 1
    ;;
  esac
  [ -e /proc/sys/fs/binfmt_misc/register ] ||
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  [ -e "/proc/sys/fs/binfmt_misc/$name" ] && return 0
  [ -f "/usr/lib/binfmt.d/$name.conf" ] || {
    echo "/usr/lib/binfmt.d/$name.conf is missing (scripts/install-deps.sh installs qemu-user-static)" >&2
    return 1
  }
  grep -v '^#' "/usr/lib/binfmt.d/$name.conf" >/proc/sys/fs/binfmt_misc/register
}

# in_root ROOT COMMAND...: runs COMMAND inside ROOT with a clean environment.
in_root() {
  local root=$1
  shift
  chroot "$root" env -i PATH=/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LANG=C.UTF-8 "$@"
}

# Where the packages downloaded for the roots of tarball $1 are kept: a folder per release and
# architecture, beside the tarballs.
root_archives() {
  local name
  name=$(basename "$1")
  echo "$(dirname "$1")/archives/$(cut -d- -f1,2 <<<"$name")"
}

# enter_root TARBALL ROOT: unpacks TARBALL into ROOT (which must not exist) and mounts what
# programs inside need. unmount_all (from root-mounts.sh) takes the mounts away again.
enter_root() {
  local tarball=$1 root=$2 archives tree
  mkdir "$root"
  tar -C "$root" -xf "$tarball"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  # A root that is a mount point of its own, as a machine's is: `unshare --mount` (the tests'
  # private name resolution) refuses a root that is not.
  mount_into "$root" --bind "$root"
  mount_into "$root/proc" -t proc proc
  for tree in dev sys; do
    mount_into "$root/$tree" --rbind "/$tree"
    # Unmounting the copy must not unmount anything of the machine's own tree.
    mount --make-rslave "$root/$tree"
  done
  archives=$(root_archives "$tarball")
  mkdir -p "$archives/partial"
  mount_into "$root/var/cache/apt/archives" --bind "$archives"
}

# root_tarball CACHE RELEASE ARCH NAME [PACKAGE...]: prints the path of the tarball of a root of
# Debian RELEASE (12, 13) for ARCH with PACKAGES installed without their recommendations (a
# package named with ":arm64" brings that architecture in through multiarch); made when
# missing or when it was made from another list. Its progress goes to standard error.
root_tarball() {
  local cache=$1 release=$2 arch=$3 name=$4
  shift 4
  local tarball=$cache/debian$release-$arch-$name.tar
  local recipe="debian$release $arch $* (1)"
  if [ -f "$tarball" ] && [ "$(cat "$tarball.recipe" 2>/dev/null)" = "$recipe" ]; then
    echo "$tarball"
    return 0
  fi
  local suite mirror security work archives status=0
  suite=$(debian_codename "$release") && mirror=$(debian_archive) &&
    security=$(debian_security_archive) && use_foreign_arch "$arch" || return 1
  echo "making the Debian $release $arch root '$name' (once, kept as $tarball)" >&2
  archives=$(root_archives "$tarball")
  mkdir -p "$archives/partial"
  work=$(mktemp -d "$cache/making.XXXXXX")
  (
    set -e
    # This subshell's own mounts, taken away when it ends; the caller's stay the caller's.
    # shellcheck disable=SC2034 # read by root-mounts.sh
    mounted=()
    trap unmount_all_quietly EXIT
    debootstrap --variant=minbase --arch="$arch" \
      --keyring=/usr/share/keyrings/debian-archive-keyring.gpg \
      --cache-dir="$(realpath "$archives")" "$suite" "$work/root" "$mirror"
    rm -f "$work/root"/var/cache/apt/archives/*.deb
    # Updates as users get them.
    cat >"$work/root/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $mirror $suite-updates main
deb $security $suite-security main
EOF
    if [ $# -gt 0 ]; then
      mount_into "$work/root/proc" -t proc proc
      mount_into "$work/root/var/cache/apt/archives" --bind "$archives"
      cp /etc/resolv.conf "$work/root/etc/resolv.conf"
      local foreign
      for foreign in $(printf '%s\n' "$@" | sed -n 's/^[^:]*:\([a-z0-9]*\)$/\1/p' | sort -u); do
        in_root "$work/root" dpkg --add-architecture "$foreign"
      done
      in_root "$work/root" apt-get update -qq
      in_root "$work/root" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "$@"
      unmount_all
    fi
    tar -C "$work/root" -cf "$tarball.part" .
  ) >"$work/log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 30 "$work/log" >&2
    rm -rf --one-file-system "$work" "$tarball.part"
    echo "the Debian $release $arch root '$name' could not be made" >&2
    return 1
  fi
  mv "$tarball.part" "$tarball"
  echo "$recipe" >"$tarball.recipe"
  rm -rf --one-file-system "$work"
  echo "$tarball"
}
