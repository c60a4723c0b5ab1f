; The Windows installer of Linkpanel, Pageflash and ferrolink: the whole package folder, the
; Start-menu entries and the uninstall entry in "Apps". Per user without administrator rights
; by default, for all users on request (/CurrentUser, /AllUsers, also in silent runs with /S;
; /AllUsers from a setup started as administrator), into the folder /D= names if given.
; Programs of ours still running from the folder are asked to be closed first; a silent run
; then fails (exit code 2) and changes nothing. Another program's uninstaller in the folder is
; never run; an uninstall that cannot remove a file says which and keeps its entry. Made by scripts/windows-installer.sh:
;   makensis -DVERSION=<project version> -DPACKAGE=<package folder>
;            -DUNINSTALL_LIST=<the package's files as Delete lines, each checked, and RMDir>
;            -DIN_USE_LIST=<the package's files as FILE_IN_USE lines>
;            -DOUTFILE=<setup program> [-DSIGN=<command that signs the file %1>] ferrolink.nsi

!ifdef VERSION & PACKAGE & UNINSTALL_LIST & IN_USE_LIST & OUTFILE
!else
  !error "VERSION, PACKAGE, UNINSTALL_LIST, IN_USE_LIST and OUTFILE must be given with -D"
!endif
!ifdef SIGN
  ; The uninstaller as it is written into the setup, and the setup itself.
  !uninstfinalize '${SIGN}'
  !finalize '${SIGN}'
!endif

Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!define PRODUCT "Ferrolink"
!define PUBLISHER "R & T"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define MENU_FOLDER "$SMPROGRAMS\${PRODUCT}"
!define PROMPT_LINK "Ferrolink command prompt.lnk"

Name "${PRODUCT}"
OutFile "${OUTFILE}"

; MultiUser's "Highest" offers both modes to an administrator; the manifest below asks for no
; rights, so that nobody is asked for an administrator to install for themselves.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_DEFAULT_CURRENTUSER
; A later run finds the earlier one's folder and mode: an upgrade in place.
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_USE_PROGRAMFILES64
; A folder given with /D= holds whatever the mode would choose.
!define MULTIUSER_INSTALLMODE_FUNCTION KeepGivenFolder
; The header has this text in English only.
!define MULTIUSER_INIT_TEXT_ALLUSERSNOTPOSSIBLE \
  "Ihr Benutzerkonto hat nicht die nötigen Rechte, um $(^Name) für alle Benutzer dieses Computers zu installieren. Starten Sie das Setup dazu als Administrator."
; Refused so, a silent run ends with Windows' code for "elevation required", not success.
!define MULTIUSER_INIT_FUNCTIONQUIT NeedsAdministrator
!define MULTIUSER_INIT_un.FUNCTIONQUIT un.NeedsAdministrator
!include MultiUser.nsh
!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
RequestExecutionLevel user
; A file that cannot be replaced fails the installation instead of being skipped.
AllowSkipFiles off

Var GivenFolder

!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "German"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_GERMAN} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_GERMAN} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_GERMAN} "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=${LANG_GERMAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_GERMAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_GERMAN} "LegalCopyright" "2026-2027 Ferrolink developers, GPL-3.0-or-later"

; Windows can neither replace nor remove a file that a running program holds, which is every
; program file of ours while it runs. Each file of the package in the folder is opened for
; writing, which Windows refuses then; the user is asked to close what holds them, and a
; silent run ends before anything is changed.
!macro FILE_IN_USE NAME
  ${If} ${FileExists} "$INSTDIR\${NAME}"
    ClearErrors
    FileOpen $R0 "$INSTDIR\${NAME}" a
    ${If} ${Errors}
      StrCpy $R1 "$R1$\r$\n${NAME}"
    ${Else}
      FileClose $R0
    ${EndIf}
  ${EndIf}
!macroend
!macro FILES_FREE UN
Function ${UN}FilesFree
  Push $R0
  Push $R1
  again:
  StrCpy $R1 ""
  !include "${IN_USE_LIST}"
  ${If} $R1 != ""
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "Diese Dateien in $INSTDIR sind noch in Gebrauch. Bitte beenden Sie die Programme, die sie benutzen (Linkpanel, Pageflash, ferrolink):$\r$\n$R1" \
      /SD IDCANCEL IDRETRY again
    DetailPrint "In Gebrauch:$R1"
    Abort "Abgebrochen: Dateien sind noch in Gebrauch."
  ${EndIf}
  Pop $R1
  Pop $R0
FunctionEnd
!macroend
!insertmacro FILES_FREE ""
!insertmacro FILES_FREE "un."

!macro NEEDS_ADMINISTRATOR UN
Function ${UN}NeedsAdministrator
  SetErrorLevel 740
  Quit
FunctionEnd
!macroend
!insertmacro NEEDS_ADMINISTRATOR ""
!insertmacro NEEDS_ADMINISTRATOR "un."

; Only an installation for all users needs an administrator: asked for with the system's
; prompt when the program runs without one, by starting EXE again with the same parameters.
; A silent run cannot ask: MultiUser refuses it, and NeedsAdministrator ends it with 740.
!macro ELEVATED_FOR_ALL_USERS UN EXE
  ${${UN}GetParameters} $R0
  ClearErrors
  ${${UN}GetOptions} $R0 "/AllUsers" $R1
  ${IfNot} ${Errors}
  ${AndIfNot} ${Silent}
    UserInfo::GetAccountType
    Pop $R1
    ${If} $R1 != "Admin"
      ExecShellWait "runas" "${EXE}" "$R0"
      Quit
    ${EndIf}
  ${EndIf}
!macroend

Function KeepGivenFolder
  ${If} $GivenFolder != ""
    StrCpy $INSTDIR $GivenFolder
  ${EndIf}
FunctionEnd

Function .onInit
  !insertmacro ELEVATED_FOR_ALL_USERS "" "$EXEPATH"
  ; Set from /D= before this runs; MultiUser sets the mode's folder over it.
  StrCpy $GivenFolder $INSTDIR
  !insertmacro MULTIUSER_INIT
FunctionEnd

Function un.onInit
  ; The uninstaller runs from a copy of itself elsewhere: the one in the folder is started.
  !insertmacro ELEVATED_FOR_ALL_USERS "un." "$INSTDIR\${UNINSTALLER}"
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

Section "Install"
  Call FilesFree
  ; An earlier installation in this folder is taken away first by its own uninstaller, which
  ; knows its files: none of them is left behind when this version has fewer. Only one that
  ; our uninstall entry names is ours: another program's in the folder is never run, nor
  ; replaced. Started with _?= it runs in place, and ExecWait waits for it.
  ReadRegStr $R0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    ${If} $R0 != $INSTDIR
      MessageBox MB_OK|MB_ICONSTOP \
        "$INSTDIR enthält das Deinstallationsprogramm eines anderen Programms. Bitte wählen Sie einen anderen Ordner." \
        /SD IDOK
      Abort "Abgebrochen: $INSTDIR gehört einem anderen Programm."
    ${EndIf}
    ExecWait '"$INSTDIR\${UNINSTALLER}" /S /$MultiUser.InstallMode _?=$INSTDIR' $R0
    ${If} $R0 != 0
      Abort "Abgebrochen: die vorige Version ließ sich nicht ganz entfernen."
    ${EndIf}
  ${EndIf}

  SetOutPath "$INSTDIR"
  File /r "${PACKAGE}\*"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; The programs start in the user's own folder (their file dialogs open there), whoever
  ; installed them; the shell expands the variable at each start.
  CreateDirectory "${MENU_FOLDER}"
  StrCpy $OUTDIR "%USERPROFILE%"
  CreateShortCut "${MENU_FOLDER}\Linkpanel.lnk" "$INSTDIR\linkpanel.exe"
  ; Pageflash keeps config.ini in %LOCALAPPDATA%\Ferrolink\Pageflash\, where it may write.
  CreateShortCut "${MENU_FOLDER}\Pageflash.lnk" "$INSTDIR\pageflash.exe" "--user-settings"
  CreateShortCut "${MENU_FOLDER}\${PROMPT_LINK}" "$SYSDIR\cmd.exe" \
    '/k set "PATH=$INSTDIR;%PATH%"'

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" \
    '"$INSTDIR\${UNINSTALLER}" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" \
    '"$INSTDIR\${UNINSTALLER}" /$MultiUser.InstallMode /S'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\linkpanel.exe"
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  Call un.FilesFree
  ; Only what the installer put there: a folder is removed only when it is then empty. The
  ; list gathers in $R9 the files that stay.
  StrCpy $R9 ""
  !include "${UNINSTALL_LIST}"
  ${If} $R9 != ""
    ; The entry and the uninstaller stay, so that the removal can be tried again.
    MessageBox MB_OK|MB_ICONSTOP "Diese Dateien ließen sich nicht entfernen:$R9" /SD IDOK
    DetailPrint "Nicht entfernt:$R9"
    Abort "Abgebrochen: nicht alle Dateien ließen sich entfernen."
  ${EndIf}
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"

  Delete "${MENU_FOLDER}\Linkpanel.lnk"
  Delete "${MENU_FOLDER}\Pageflash.lnk"
  Delete "${MENU_FOLDER}\${PROMPT_LINK}"
  RMDir "${MENU_FOLDER}"

  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
