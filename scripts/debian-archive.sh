# shellcheck shell=bash
# Sourced by the scripts that fetch from Debian: the archives come from this machine's apt
# sources, so that a mirror or a proxy the machine is set up for is used for the roots too.

# apt's deb sources as "URI SUITE" lines, the URI without its trailing slash.
apt_deb_sources() {
  apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE) $(TARGET_OF)' |
    awk '$3 == "deb" { sub(/\/$/, "", $1); print $1, $2 }' | sort -u
}

# The Debian archive: the URI of the first source whose suite has no "-security" or "-updates".
debian_archive() {
  local uri
  uri=$(apt_deb_sources | awk '$2 !~ /-(security|updates|backports)$/ { print $1; exit }')
  [ -n "$uri" ] || {
    echo "apt's sources name no Debian archive (see /etc/apt/sources.list.d/)" >&2
    return 1
  }
  echo "$uri"
}

# The security archive: the URI of the first source whose suite ends in "-security".
debian_security_archive() {
  local uri
  uri=$(apt_deb_sources | awk '$2 ~ /-security$/ { print $1; exit }')
  [ -n "$uri" ] || {
    echo "apt's sources name no Debian security archive (see /etc/apt/sources.list.d/)" >&2
    return 1
  }
  echo "$uri"
}
