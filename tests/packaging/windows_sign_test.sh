#!/usr/bin/env bash
# scripts/windows-sign.sh with a certificate made here: a program and a setup made with the
# real installer script are signed and verify against it; a wrong password signs nothing and
# leaves the file as it was. Exits 77 without osslsigncode, mingw-w64 or NSIS.
# Usage: windows_sign_test.sh SOURCE-TREE
set -uo pipefail
tree=$1
for tool in osslsigncode x86_64-w64-mingw32-gcc makensis openssl; do
  command -v "$tool" >/dev/null || { echo "$tool is missing"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$tree" || exit 1
status=0
fail() {
  echo "FAIL: $*"
  status=1
}
verifies() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.out" 2>&1; }

printf 'int main(void) { return 0; }\n' >"$work/program.c"
x86_64-w64-mingw32-gcc -o "$work/program.exe" "$work/program.c" || exit 1
printf 'the signing password\n' >"$work/password"
openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -nodes -subj "/CN=Ferrolink test signer" \
  -addext extendedKeyUsage=codeSigning -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null &&
  openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" \
    -passout "file:$work/password" -out "$work/signer.p12" || exit 1
export FERROLINK_SIGN_PKCS12=$work/signer.p12 FERROLINK_SIGN_PASSWORD_FILE=$work/password

verifies "$work/program.exe" && fail "an unsigned program verifies"
scripts/windows-sign.sh "$work/program.exe" || fail "signing the program failed"
verifies "$work/program.exe" || { cat "$work/verify.out"; fail "the signed program does not verify"; }

# The setup as scripts/windows-installer.sh makes it, signed by makensis through the script.
mkdir -p "$work/package" && cp "$work/program.exe" "$work/package/linkpanel.exe"
printf 'Delete "$INSTDIR\\linkpanel.exe"\n' >"$work/list.nsh"
printf '!insertmacro FILE_IN_USE "linkpanel.exe"\n' >"$work/in-use.nsh"
makensis -V1 -NOCD -INPUTCHARSET UTF8 -DVERSION=1.0.0 -DPACKAGE="$work/package" \
  -DUNINSTALL_LIST="$work/list.nsh" -DIN_USE_LIST="$work/in-use.nsh" \
  -DOUTFILE="$work/setup.exe" -DSIGN="$PWD/scripts/windows-sign.sh \"%1\"" \
  packaging/windows/ferrolink.nsi || fail "makensis failed"
verifies "$work/setup.exe" || { cat "$work/verify.out"; fail "the signed setup does not verify"; }

# A wrong password: nothing signed, the file unchanged, the script fails.
x86_64-w64-mingw32-gcc -o "$work/other.exe" "$work/program.c"
cp "$work/other.exe" "$work/other-before.exe"
printf 'not the password\n' >"$work/wrong"
FERROLINK_SIGN_PASSWORD_FILE=$work/wrong scripts/windows-sign.sh "$work/other.exe" 2>/dev/null &&
  fail "a wrong password signed"
cmp -s "$work/other.exe" "$work/other-before.exe" || fail "a failed signing changed the file"
[ -z "$(find "$work" -name '.signing.*')" ] || fail "a failed signing left a file behind"
[ $status -eq 0 ] && echo "windows signing: all cases pass"
exit $status
