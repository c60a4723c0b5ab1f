#!/bin/sh
# Runs a test with name resolution of its own, in a private mount namespace so that the
# machine's files stay as they are:
#   /etc/hosts       Debian's standard lines: localhost is 127.0.0.1 and ::1
#   /etc/gai.conf    glibc's default order (ipv6-first) or IPv4 before IPv6 (ipv4-first)
#   /etc/resolv.conf a name server on a loopback address of its own, which the test answers
# It tells the test what to expect in FERROLINK_TEST_LOCALHOST (localhost's addresses in
# getaddrinfo's order) and FERROLINK_TEST_NAMESERVER.
#
#   with_test_resolver.sh ipv6-first|ipv4-first COMMAND [ARGUMENT...]
#
# Exits 77 (skipped) where this cannot be had: no ::1 on the loopback interface, or no mount
# namespace for this user (the suite runs as root).
set -eu

usage() {
    echo "usage: $0 ipv6-first|ipv4-first COMMAND [ARGUMENT...]" >&2
    exit 2
}
skip() {
    echo "skipped: $*"
    exit 77
}

[ $# -ge 2 ] || usage
case $1 in
ipv6-first) mapped_precedence=10 localhost='::1 127.0.0.1' ;;
ipv4-first) mapped_precedence=100 localhost='127.0.0.1 ::1' ;;
*) usage ;;
esac
shift
nameserver=127.0.0.153

grep -qs '^0\{31\}1 .* lo$' /proc/net/if_inet6 || skip "no ::1 on the loopback interface"
unshare --mount true 2>/dev/null || skip "no private mount namespace for $(id -un)"

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$dir/hosts"
# glibc's default precedence table (gai.conf(5)) with that of IPv4 (mapped) chosen.
printf 'precedence %s\n' '::1/128 50' '::/0 40' '2002::/16 30' '::/96 20' \
    "::ffff:0:0/96 $mapped_precedence" >"$dir/gai.conf"
printf 'nameserver %s\noptions timeout:1 attempts:1\n' "$nameserver" >"$dir/resolv.conf"
printf 'hosts: files dns\n' >"$dir/nsswitch.conf"

export FERROLINK_TEST_LOCALHOST="$localhost" FERROLINK_TEST_NAMESERVER="$nameserver"
status=0
unshare --mount sh -c '
    dir=$1
    shift
    for file in hosts gai.conf resolv.conf nsswitch.conf; do
        mount --bind "$dir/$file" "/etc/$file" || {
            echo "skipped: cannot mount over /etc/$file"
            exit 77
        }
    done
    exec "$@"' sh "$dir" "$@" || status=$?
exit "$status"
