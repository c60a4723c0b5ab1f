# shellcheck shell=bash
# Sourced by the scripts that work in a Debian root of their own: the mounts made into the
# root, taken away again in the reverse order.
mounted=()

# mount_into TARGET MOUNT-ARGUMENTS...
mount_into() {
  local target=$1
  shift
  mkdir -p "$target"
  mount "$@" "$target"
  mounted=("$target" "${mounted[@]}")
}

# Every mount made, failing when one cannot be taken away.
unmount_all() {
  local mount
  for mount in "${mounted[@]}"; do umount -R "$mount"; done
  mounted=()
}

# Every mount made, for an exit trap: lazily where one is still busy.
unmount_all_quietly() {
  local mount
  for mount in "${mounted[@]}"; do
    umount -R "$mount" 2>/dev/null || umount -lR "$mount" 2>/dev/null || true
  done
  mounted=()
}
