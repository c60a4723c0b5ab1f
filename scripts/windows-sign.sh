#!/usr/bin/env bash
# Signs Windows programs, DLLs and setups in place with osslsigncode (Authenticode, SHA-256),
# with the certificate and key of the PKCS#12 file that FERROLINK_SIGN_PKCS12 names, whose
# password is in the file FERROLINK_SIGN_PASSWORD_FILE (read by osslsigncode itself, never on
# a command line where every user could see it). With FERROLINK_SIGN_TIMESTAMP_URL the
# signatures are time-stamped there (RFC 3161), so that they outlive the certificate.
# A file that cannot be signed stays as it was, and the script fails.
# Usage: scripts/windows-sign.sh FILE...
set -euo pipefail
: "${FERROLINK_SIGN_PKCS12:?names no PKCS#12 file}"
: "${FERROLINK_SIGN_PASSWORD_FILE:?names no password file}"
timestamp=()
[ -n "${FERROLINK_SIGN_TIMESTAMP_URL:-}" ] && timestamp=(-ts "$FERROLINK_SIGN_TIMESTAMP_URL")
for file in "$@"; do
  # Beside the file, in a folder of its own: osslsigncode makes its output file itself.
  folder=$(mktemp -d "$(dirname "$file")/.signing.XXXXXX")
  signed=$folder/signed
  if ! osslsigncode sign -pkcs12 "$FERROLINK_SIGN_PKCS12" \
    -readpass "$FERROLINK_SIGN_PASSWORD_FILE" -h sha256 -n Ferrolink \
    -i https://www.ferrolink.example/ "${timestamp[@]}" -in "$file" -out "$signed" >/dev/null; then
    rm -rf "$folder"
    echo "could not sign $file" >&2
    exit 1
  fi
  chmod --reference="$file" "$signed"
  mv "$signed" "$file"
  rmdir "$folder"
done
