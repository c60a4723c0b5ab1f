; The Windows installer of Linkpanel, Pageflash and ferrolink: the whole package folder, the
; Start-menu entries and the uninstall entry in "Apps". Per user without administrator rights
; by default, for all users on request (/CurrentUser, /AllUsers, also in silent runs with /S).
; Made by scripts/windows-installer.sh:
;   makensis -DVERSION=<project version> -DPACKAGE=<package folder>
;            -DUNINSTALL_LIST=<the package's files as Delete and RMDir lines>
;            -DOUTFILE=<setup program> ferrolink.nsi

!ifdef VERSION & PACKAGE & UNINSTALL_LIST & OUTFILE
!else
  !error "VERSION, PACKAGE, UNINSTALL_LIST and OUTFILE must be given with -D"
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
; The header has this text in English only.
!define MULTIUSER_INIT_TEXT_ALLUSERSNOTPOSSIBLE \
  "Ihr Benutzerkonto hat nicht die nötigen Rechte, um $(^Name) für alle Benutzer dieses Computers zu installieren."
!include MultiUser.nsh
!include MUI2.nsh
!include FileFunc.nsh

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

Function .onInit
  !insertmacro MULTIUSER_INIT
FunctionEnd

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

Section "Install"
  ; An earlier installation in this folder is taken away first by its own uninstaller, which
  ; knows its files: none of them is left behind when this version has fewer. Started with
  ; _?= it runs in place, and ExecWait waits for it.
  IfFileExists "$INSTDIR\${UNINSTALLER}" 0 +2
    ExecWait '"$INSTDIR\${UNINSTALLER}" /S /$MultiUser.InstallMode _?=$INSTDIR'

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
  ; Only what the installer put there: a folder is removed only when it is then empty.
  !include "${UNINSTALL_LIST}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"

  Delete "${MENU_FOLDER}\Linkpanel.lnk"
  Delete "${MENU_FOLDER}\Pageflash.lnk"
  Delete "${MENU_FOLDER}\${PROMPT_LINK}"
  RMDir "${MENU_FOLDER}"

  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
