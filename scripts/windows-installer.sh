#!/usr/bin/env bash
# Makes the Windows installer <programs-dir>/ferrolink-setup-<version>.exe from the package
# folder <programs-dir>/ferrolink-windows with NSIS, then tries it under wine, in a copy of a
# wine prefix of its own, on an Xvfb display: a silent installation per user and one for all
# users, each checked (files, Start-menu entries, uninstall entry, Linkpanel started from its
# entry, ferrolink through the command prompt's PATH), installed once more, and uninstalled;
# per user also an upgrade and a removal while Linkpanel runs or a file is held (both fail,
# nothing changes), a folder given with /D=, and one holding another product's uninstaller.
# Prints a line per check and "installer: N passed, N failed"; fails when a check failed.
# Usage: scripts/windows-installer.sh <programs-dir>   (scripts/windows.sh calls it)
set -euo pipefail
cd "$(dirname "$0")/.."
programs=$(realpath "$1")
package=$programs/ferrolink-windows
version=$(sed -n 's/^project(ferrolink VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
setup=$programs/ferrolink-setup-$version.exe
pristine_prefix=$programs/build/installer-wineprefix
. scripts/wine-windows.sh

# The package's files and folders as the uninstaller's Delete and RMDir lines, deepest first
# (a file still there after its Delete is added to $R9), or with --in-use as FILE_IN_USE lines.
write_uninstall_list() {
  python3 - "$@" <<'EOF'
import os, sys
root = sys.argv[1]
def escaped(path):
    return path.replace(os.sep, "\\").replace("$", "$$").replace('"', '$\\"')
def quoted(path):
    return '"$INSTDIR\\' + escaped(path) + '"'
if sys.argv[2:] == ["--in-use"]:
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            relative = os.path.normpath(os.path.join(os.path.relpath(folder, root), name))
            print('!insertmacro FILE_IN_USE "' + escaped(relative) + '"')
    sys.exit(0)
for folder, _, files in os.walk(root, topdown=False):
    relative = os.path.relpath(folder, root)
    for name in sorted(files):
        path = quoted(os.path.normpath(os.path.join(relative, name)))
        print("Delete " + path)
        print("${If} ${FileExists} " + path)
        print('  StrCpy $R9 "$R9$\\r$\\n' + path[1:-1] + '"')
        print("${EndIf}")
    if relative != ".":
        print("RMDir " + quoted(relative))
EOF
}

# make_setup <package folder> <version> <setup program> [makensis options]
make_setup() {
  local folder=$1 setup_version=$2 out=$3 list in_use
  shift 3
  list=$(mktemp) in_use=$(mktemp)
  write_uninstall_list "$folder" >"$list"
  write_uninstall_list "$folder" --in-use >"$in_use"
  local sign=()
  [ -n "${FERROLINK_SIGN_PKCS12:-}" ] && sign=(-DSIGN="$PWD/scripts/windows-sign.sh \"%1\"")
  makensis -V2 -NOCD -INPUTCHARSET UTF8 "$@" -DVERSION="$setup_version" -DPACKAGE="$folder" \
    -DUNINSTALL_LIST="$list" -DIN_USE_LIST="$in_use" -DOUTFILE="$out" "${sign[@]}" \
    packaging/windows/ferrolink.nsi
  rm -f "$list" "$in_use"
}

if [ -z "${FERROLINK_TRY_DISPLAY:-}" ]; then
  [ -d "$package" ] || { echo "no package folder $package" >&2; exit 2; }
  scripts/install-deps.sh
  make_setup "$package" "$version" "$setup"
  echo "Windows installer: $setup"
  scripts/wine-prefix.sh "$pristine_prefix"
  # Everything below on one display, for the programs' windows and wine's own.
  exec xvfb-run -a -s "-screen 0 1280x800x24" env FERROLINK_TRY_DISPLAY=1 "$0" "$@"
fi

work=$(mktemp -d)
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# A fresh copy for each try: nothing of an earlier one counts as installed.
cp -a "$pristine_prefix" "$work/prefix"
export WINEPREFIX=$work/prefix WINEDEBUG=-all

. scripts/checks.sh

# The Windows text of a wine command's output line, without its CR.
windows_text() { "$wine" "$@" | tr -d '\r'; }
unix_path() { windows_text winepath -u "$1"; }
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall'

# The uninstall entries named Ferrolink, in both hives: "HIVE\...\Uninstall\<key>" lines.
uninstall_entries() {
  local hive
  for hive in HKCU HKLM; do
    windows_text reg query "$hive\\$uninstall_key" /s 2>/dev/null | awk '
      /^HKEY_/ { key = $0 } $1 == "DisplayName" && $3 == "Ferrolink" { print key }'
  done
}

# One value of the installed uninstall entry.
entry_value() {
  windows_text reg query "$hive\\$uninstall_key\\Ferrolink" /v "$1" |
    sed -n "s/^ *$1 *REG_[A-Z]* *//p"
}

# The files of the prefix's C: drive, but for the temporary folders that wine and the
# uninstaller's copy of itself use.
drive_c_files() {
  (cd "$WINEPREFIX/drive_c" && find . -iname temp -prune -o -print | sort)
}

files_in_place() {
  diff -r -x uninstall.exe "$package" "$instdir" && test -f "$instdir/uninstall.exe"
}

three_menu_entries() {
  diff <(printf '%s\n' "Ferrolink command prompt.lnk" Linkpanel.lnk Pageflash.lnk) \
    <(ls "$menu")
}

# shortcut_is <.lnk> <target> <arguments>: and the user's folder as working folder.
shortcut_is() {
  local link
  link=$(python3 scripts/read-shell-link.py "$menu/$1") || return 1
  echo "$link"
  python3 - "$link" "$2" "$3" <<'EOF'
import json, sys
link = json.loads(sys.argv[1])
expected = {"target": sys.argv[2], "arguments": sys.argv[3], "working_dir": "%USERPROFILE%"}
sys.exit(any(link[key].lower() != value.lower() for key, value in expected.items()))
EOF
}

# The command prompt's arguments run as a batch file, then ferrolink.exe by name from a
# folder without it: found only through the PATH the entry sets. The batch file's name must
# not begin with a built-in command's (path, prompt): cmd would run that instead.
ferrolink_through_prompt() {
  local arguments
  arguments=$(python3 scripts/read-shell-link.py "$menu/Ferrolink command prompt.lnk" |
    python3 -c 'import json, sys; print(json.load(sys.stdin)["arguments"])')
  [[ $arguments == "/k "* ]] || { echo "not /k: $arguments"; return 1; }
  mkdir -p "$work/elsewhere"
  printf '@echo off\r\n%s\r\nferrolink.exe --version\r\nferrolink.exe --help\r\n' \
    "${arguments#/k }" >"$work/elsewhere/ferrolink-try.cmd"
  local output
  output=$(cd "$work/elsewhere" && timeout 60 "$wine" cmd /c ferrolink-try.cmd | tr -d '\r')
  echo "$output"
  grep -qx "ferrolink $version" <<<"$output" && grep -q '^Usage: ferrolink COMMAND' <<<"$output"
}

entry_complete() {
  local uninstaller="\"$instdir_windows\\uninstall.exe\" /$mode"
  windows_text reg query "$hive\\$uninstall_key\\Ferrolink"
  [ "$(entry_value DisplayName)" = Ferrolink ] &&
    [ "$(entry_value DisplayVersion)" = "$version" ] &&
    [ -n "$(entry_value Publisher)" ] &&
    [ "$(entry_value InstallLocation)" = "$instdir_windows" ] &&
    [ "$(entry_value UninstallString)" = "$uninstaller" ] &&
    [ "$(entry_value QuietUninstallString)" = "$uninstaller /S" ] &&
    [ -f "$(unix_path "$(entry_value DisplayIcon)")" ] &&
    [ "$(entry_value NoModify)" = 0x1 ] && [ "$(entry_value NoRepair)" = 0x1 ] &&
    estimated_size_fits "$(entry_value EstimatedSize)"
}

# EstimatedSize (KiB) within a tenth of what the folder holds.
estimated_size_fits() {
  local estimated=$(($1)) actual
  actual=$(du -sk --apparent-size "$instdir" | cut -f1)
  echo "EstimatedSize $estimated KiB, folder $actual KiB"
  [ $((estimated * 10)) -ge $((actual * 9)) ] && [ $((estimated * 10)) -le $((actual * 11)) ]
}

one_entry_in_its_hive() {
  local entries expected=HKEY_LOCAL_MACHINE
  [ "$hive" = HKCU ] && expected=HKEY_CURRENT_USER
  entries=$(uninstall_entries)
  echo "$entries"
  [ "$entries" = "$expected\\$uninstall_key\\Ferrolink" ]
}

# Waits for wine's processes to end (at most a minute), else ends them.
wine_processes_ended() {
  timeout 60 "$wineserver" -w || { "$wineserver" -k; return 1; }
}

linkpanel_window_from_menu() {
  timeout 60 "$wine" start /unix "$menu/Linkpanel.lnk"
  local id='' closed
  id=$(find_window '^USB - Linkpanel') && xdotool getwindowname "$id"
  close_politely linkpanel.exe '^USB - Linkpanel'
  closed=$?
  wine_processes_ended && [ -n "$id" ] && [ "$closed" -eq 0 ]
}

# A message box would wait for a click that never comes: every wine run has a time limit.
install_silently() {
  timeout 300 "$wine" "$1" /S "${@:2}" && wine_processes_ended
}

uninstall_silently() {
  local command
  command=$(entry_value QuietUninstallString)
  [[ $command =~ ^\"([^\"]+)\"\ (.*)$ ]] || { echo "QuietUninstallString: $command"; return 1; }
  # The uninstaller runs from a copy of itself; the original ends at once.
  # shellcheck disable=SC2086
  timeout 300 "$wine" "${BASH_REMATCH[1]}" ${BASH_REMATCH[2]} && wine_processes_ended
}

fails() { ! "$@"; }

# Every file of the folder with its checksum.
folder_state() {
  (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum)
}

# The uninstaller run in place (_?=), so that its own exit code is the removal's; like
# setup_alone, it does not wait for the prefix's other programs.
uninstall_in_place() {
  timeout 300 "$wine" "$instdir/uninstall.exe" /S "/$mode" "_?=$instdir_windows"
}

# A silent setup's own exit code, while another program of the prefix runs on.
setup_alone() {
  timeout 300 "$wine" "$1" /S "${@:2}"
}

# The installation as it was: every file, and the entry of this version.
as_it_was() {
  [ "$(folder_state "$instdir")" = "$1" ] && [ "$(entry_value DisplayVersion)" = "$version" ]
}

# The helpers of the tries, built for Windows: a program that holds a file as a running
# program holds its own, and another product's uninstaller.
build_helpers() {
  build_helper holdfile "$work" && build_helper foreignuninstaller "$work"
}

# Holds the file (a Windows path) until release_file; fails when it could not.
hold_file() {
  rm -f "$work/hold.fifo" "$work/hold.out"
  mkfifo "$work/hold.fifo"
  "$wine" "$work/holdfile.exe" "$1" <"$work/hold.fifo" >"$work/hold.out" 2>&1 &
  exec 7>"$work/hold.fifo"
  for _ in $(seq 60); do
    grep -q held "$work/hold.out" && return 0
    sleep 1
  done
  cat "$work/hold.out"
  return 1
}
release_file() {
  exec 7>&-
  wine_processes_ended
}

# Windows replaces and removes no file that a program holds: while Linkpanel runs, or while
# another program holds one of the package's files, neither an upgrade nor the removal goes
# ahead; both fail instead of reporting success, and every file stays as it was.
# The other version is the older one of the try, whose package holds one file more.
try_files_in_use() {
  local before
  before=$(folder_state "$instdir")
  (cd "$work" && "$wine" "$instdir/linkpanel.exe" >"$work/linkpanel.out" 2>&1 &)
  check "Linkpanel runs from the folder" find_window '^USB - Linkpanel'
  check "while it runs, another version's setup fails (/S)" \
    fails setup_alone "$work/older-setup.exe" "/$mode"
  check "... and leaves every file and the entry as they were" as_it_was "$before"
  check "while it runs, the removal fails" fails uninstall_in_place
  check "... and leaves every file and the entry as they were" as_it_was "$before"
  check "Linkpanel closes" close_politely linkpanel.exe '^USB - Linkpanel'
  wine_processes_ended || true

  check "another program holds a licence file" \
    hold_file "$instdir_windows\\licenses\\gcc-runtime.txt"
  check "while it is held, another version's setup fails (/S)" \
    fails setup_alone "$work/older-setup.exe" "/$mode"
  check "... and leaves every file and the entry as they were" as_it_was "$before"
  release_file || true
}

# /D= names the folder, whatever the mode would choose; another product's uninstaller in a
# chosen folder is never run, nor replaced, and nothing is installed beside it.
try_given_folders() {
  local given='C:\Elsewhere\Ferrolink' tools_windows='C:\Tools' tools
  local saved_instdir=$instdir saved_instdir_windows=$instdir_windows
  instdir_windows=$given instdir=$(unix_path "$given")
  check "installs into the folder /D= names" install_silently "$setup" "/$mode" "/D=$given"
  check "... with the package's files" files_in_place
  check "... and the entry names it" test "$(entry_value InstallLocation)" = "$given"
  check "... and uninstalls from there" uninstall_silently
  check "... leaving nothing there" test ! -e "$instdir"
  instdir=$saved_instdir instdir_windows=$saved_instdir_windows

  tools=$(unix_path "$tools_windows")
  mkdir -p "$tools"
  cp "$work/foreignuninstaller.exe" "$tools/uninstall.exe"
  check "a folder with another product's uninstaller: the install fails" \
    fails install_silently "$setup" "/$mode" "/D=$tools_windows"
  check "... that uninstaller did not run and is unchanged" \
    sh -c '[ ! -e "$1/ran.txt" ] && cmp "$2" "$1/uninstall.exe"' sh "$tools" \
    "$work/foreignuninstaller.exe"
  check "... nothing was installed" \
    sh -c '[ ! -e "$1/linkpanel.exe" ] && [ -z "$2" ]' sh "$tools" "$(uninstall_entries)"
  rm -rf "$tools"
}

nothing_left_but_config() {
  local entries
  entries=$(uninstall_entries)
  echo "$entries"
  diff "$work/before-install" <(drive_c_files) && cmp "$work/config.ini" "$config" &&
    [ -z "$entries" ]
}

# try_mode <CurrentUser|AllUsers>
try_mode() {
  mode=$1
  local program_folder menu_folder
  if [ "$mode" = CurrentUser ]; then
    hive=HKCU program_folder=$(windows_text cmd /c echo %LOCALAPPDATA%)\\Programs
    menu_folder=$(windows_text cmd /c echo %APPDATA%)
  else
    hive=HKLM program_folder=$(windows_text cmd /c echo %ProgramFiles%)
    menu_folder=$(windows_text cmd /c echo %ProgramData%)
  fi
  instdir_windows=$program_folder\\Ferrolink
  instdir=$(unix_path "$instdir_windows")
  menu_windows="$menu_folder\\Microsoft\\Windows\\Start Menu\\Programs\\Ferrolink"
  menu=$(unix_path "$menu_windows")
  config=$(unix_path "$(windows_text cmd /c echo %LOCALAPPDATA%)\\Ferrolink\\Pageflash\\config.ini")
  # The user's Pageflash settings, which no installation or removal may touch.
  mkdir -p "$(dirname "$config")"
  printf '[Schnittstelle]\r\nPort=%s\r\n' "$RANDOM" >"$config"
  cp "$config" "$work/config.ini"
  # Windows' known folder of per-user programs, which others share and the uninstaller
  # leaves; wine makes it only when asked for it.
  mkdir -p "$(unix_path "$program_folder")"
  drive_c_files >"$work/before-install"

  echo "== /$mode"
  if [ "$mode" = CurrentUser ]; then
    # An older version whose package held one more file: the upgrade takes it away.
    cp -a "$package" "$work/older"
    echo "only in the older version" >"$work/older/licenses/dropped.txt"
    make_setup "$work/older" 1.0.0 "$work/older-setup.exe" -V1 '-XSetCompressor /FINAL zlib'
    check "an older version installs /S /$mode" install_silently "$work/older-setup.exe" "/$mode"
    check "this version installs over it /S /$mode" install_silently "$setup" "/$mode"
    check "the older version's own file is gone" test ! -e "$instdir/licenses/dropped.txt"
  else
    check "installs /S /$mode" install_silently "$setup" "/$mode"
  fi
  check "the package's files are in $instdir_windows" files_in_place
  check "three Start-menu entries in $menu_windows" three_menu_entries
  check "Linkpanel runs linkpanel.exe" \
    shortcut_is Linkpanel.lnk "$instdir_windows\\linkpanel.exe" ""
  check "Pageflash runs pageflash.exe --user-settings" \
    shortcut_is Pageflash.lnk "$instdir_windows\\pageflash.exe" --user-settings
  check "Ferrolink command prompt runs cmd.exe" shortcut_is "Ferrolink command prompt.lnk" \
    "$(windows_text cmd /c echo %SystemRoot%)\\system32\\cmd.exe" \
    "/k set \"PATH=$instdir_windows;%PATH%\""
  check "ferrolink.exe --version and --help through the prompt's PATH" ferrolink_through_prompt
  check "the uninstall entry in $hive is complete" entry_complete
  check "the uninstall entry is in $hive alone" one_entry_in_its_hive
  check "Linkpanel's window shows, started from its Start-menu entry" \
    linkpanel_window_from_menu
  [ "$mode" = CurrentUser ] && try_files_in_use

  # Without a switch the installer finds the earlier installation and its mode.
  check "installs once more (/S alone): an upgrade in place" install_silently "$setup"
  check "the package's files are in $instdir_windows" files_in_place
  check "three Start-menu entries still" three_menu_entries
  check "one uninstall entry still" one_entry_in_its_hive

  check "uninstalls silently with the entry's QuietUninstallString" uninstall_silently
  check "nothing left on C: but the user's config.ini, no uninstall entry" \
    nothing_left_but_config
  [ "$mode" = CurrentUser ] && try_given_folders
  return 0
}

start=$(date +%s)
# Nobody is asked for an administrator to install for themselves.
check "the setup asks for no rights of its own (asInvoker)" \
  grep -aq 'requestedExecutionLevel level="asInvoker"' "$setup"
check "the tries' helpers build" build_helpers
try_mode CurrentUser
try_mode AllUsers
end_try installer "$(($(date +%s) - start)) s under wine"
checks_status
