# shellcheck shell=bash
# Sourced by the scripts that fetch from Debian: the archives come from this machine's apt
# sources, so that a mirror or a proxy the machine is set up for is used for the roots too.

# apt's deb sources as "URI SUITE" lines, the URI without its trailing slash.
apt_deb_sources() {
  apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE) $(TARGET_OF)' |
    awk '$3 == "deb" { sub(/\/$/, "", $1); print $1, $2 }' | sort -u
}

# archive_where CONDITION WHAT: the URI of the first source whose suite (awk's $2) meets the
# awk CONDITION; WHAT names it in the message when none does.
archive_where() {
  local uri
  uri=$(apt_deb_sources | awk "$1 { print \$1; exit }")
  [ -n "$uri" ] || {
    echo "apt's sources name no $2 (see /etc/apt/sources.list.d/)" >&2
    return 1
  }
  echo "$uri"
}

# The Debian archive: the first source whose suite has no "-security", "-updates" or
# "-backports".
debian_archive() { archive_where '$2 !~ /-(security|updates|backports)$/' "Debian archive"; }

# The security archive: the first source whose suite ends in "-security".
debian_security_archive() { archive_where '$2 ~ /-security$/' "Debian security archive"; }
