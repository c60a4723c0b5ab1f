#!/usr/bin/env bash
# How long a new user of Debian RELEASE waits for the demo, apt's downloads and installs
# included: bench/first_demo_bench.sh run on this repository's committed HEAD inside a fresh
# Debian root (debootstrap --variant=minbase, with git added to clone; kept as a tarball under
# CACHE/roots, so only the first run waits for debootstrap). Downloaded packages are not kept
# between runs, as a fresh machine has none.
# Usage: sudo bench/fresh_root_demo_bench.sh RELEASE [CACHE]   (RELEASE: 12 or 13)
set -euo pipefail
cd "$(dirname "$0")/.."
release=$1
cache=$(realpath -m "${2:-build-platforms}")
. scripts/debian-root.sh

work=$(mktemp -d)
root=$work/root
trap 'unmount_all_quietly; rm -rf --one-file-system "$work"' EXIT
tarball=$(root_tarball "$cache/roots" "$release" "$(dpkg --print-architecture)" git git ca-certificates)
enter_root "$tarball" "$root"
# A fresh machine's empty package cache, not the roots' shared one.
umount "$root/var/cache/apt/archives"
mount_into "$root/src" --bind "$PWD"
in_root "$root" git config --global --add safe.directory /src
in_root "$root" /src/bench/first_demo_bench.sh /src 2>&1 | tail -n 3
