; The Windows installer of Tessivo: Tessivo-<version>-setup.exe.
;
;   makensis -INPUTCHARSET UTF8 -DVERSION=0.1.0 -DSTAGE=/path/to/stage \
;            [-DOUTFILE=/path/Tessivo-0.1.0-setup.exe] packaging/windows/tessivo.nsi
;
; makensis works in this script's folder: give STAGE and OUTFILE as absolute paths.
; STAGE is the folder `cmake --install` filled: tessivo.exe, tcl86.dll, tk86.dll, tessivo.ico and
; lib/{tcl8.6,tcl8,tk8.6}, which the program finds beside itself, so the layout is kept as it is.
; The file lists come from nsis_files.py, run here at compile time, so the uninstaller removes
; exactly the files the installer wrote.
;
; Who it installs for:
;   not elevated   the current user: %LOCALAPPDATA%\Programs\Tessivo, HKCU, the user's Start menu
;   elevated       all users: Program Files\Tessivo, HKLM, the all-users Start menu
; /CurrentUser installs for the current user even when elevated; /AllUsers insists on all users
; and fails (exit code 740, "elevation required") when the installer is not elevated. /S is silent,
; /D=folder (last on the command line) picks the folder. The uninstaller works out from the
; registry which of the two installations it belongs to; `uninstall.exe /S` is silent.

Unicode true
; A 64-bit program gets a 64-bit installer: Program Files and the registry are seen as they are.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true
ManifestSupportedOS all

!ifndef VERSION
  !error "VERSION is missing: makensis -DVERSION=<the CMake project version> ..."
!endif
!ifndef STAGE
  !error "STAGE is missing: makensis -DSTAGE=<the folder cmake --install filled> ..."
!endif
!define /ifndef OUTFILE "Tessivo-${VERSION}-setup.exe"

!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessivo"
!define PUBLISHER "Tessivo"
!define ABOUT_URL "https://tessivo.cn"
; ERROR_ELEVATION_REQUIRED: the exit code of an all-users run that is not elevated.
!define EXIT_NEEDS_ELEVATION 740

!tempfile FILE_LIST
; makensis works in this script's folder (unless /NOCD), where nsis_files.py is.
!system 'python3 nsis_files.py "${STAGE}" "${FILE_LIST}"' = 0
!include "${FILE_LIST}"
!delfile "${FILE_LIST}"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

Name "$(TessivoDisplayName)"
OutFile "${OUTFILE}"
BrandingText "Tessivo ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

Var AllUsers  ; "1" when installing for (or uninstalling from) all users

!define MUI_ICON "${STAGE}/tessivo.ico"
!define MUI_UNICON "${STAGE}/tessivo.ico"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION RunTessivo

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one shown where the system's language is neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

LangString TessivoDisplayName ${LANG_ENGLISH} "Tessivo batch text tool"
LangString TessivoDisplayName ${LANG_SIMPCHINESE} "Tessivo 批量文本处理"
LangString NeedsElevation ${LANG_ENGLISH} "Installing Tessivo for all users needs the installer to run as administrator."
LangString NeedsElevation ${LANG_SIMPCHINESE} "为所有用户安装 Tessivo 需要以管理员身份运行安装程序。"
LangString UninstallNeedsElevation ${LANG_ENGLISH} "Tessivo is installed for all users: removing it needs administrator rights."
LangString UninstallNeedsElevation ${LANG_SIMPCHINESE} "Tessivo 是为所有用户安装的，卸载需要管理员权限。"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "Tessivo"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "Tessivo batch text tool setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright 2026 Tessivo developers"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "Tessivo"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "Tessivo 批量文本处理 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "Copyright 2026 Tessivo developers"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"

; Pushes "1" when this process runs elevated (its token holds the Administrators group, which a
; filtered UAC token does not), else "0".
!macro PUSH_ELEVATED
  UserInfo::GetAccountType
  Exch $0
  ${If} $0 == "Admin"
    StrCpy $0 "1"
  ${Else}
    StrCpy $0 "0"
  ${EndIf}
  Exch $0
!macroend

Function .onInit
  !insertmacro PUSH_ELEVATED
  Pop $AllUsers
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/CurrentUser" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers "0"
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/AllUsers" $R1
  ${IfNot} ${Errors}
  ${AndIf} $AllUsers != "1"
    MessageBox MB_ICONSTOP "$(NeedsElevation)" /SD IDOK
    SetErrorLevel ${EXIT_NEEDS_ELEVATION}
    Quit
  ${EndIf}

  ${If} $AllUsers == "1"
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
  ; /D= wins; then the folder of an earlier installation for the same users; then the default.
  ${If} $INSTDIR == ""
    ReadRegStr $INSTDIR SHCTX "${UNINST_KEY}" "InstallLocation"
  ${EndIf}
  ${If} $INSTDIR == ""
    ${If} $AllUsers == "1"
      StrCpy $INSTDIR "$PROGRAMFILES64\Tessivo"
    ${Else}
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\Tessivo"
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Tessivo" SectionProgram
  SectionIn RO
  ; The uninstaller of an earlier version removes that version's files first, so none that this
  ; version no longer has stays behind. _?= makes it run in place and be waited for.
  ${If} ${FileExists} "$INSTDIR\uninstall.exe"
    ExecWait '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
  ${EndIf}

  ; A line per file in the details list would slow the install down more than the copying does.
  SetDetailsPrint textonly
  !insertmacro TESSIVO_INSTALL_FILES
  SetDetailsPrint both
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The program's working folder is the folder it first offers to work on: the user's own
  ; folder, not the program's (whose files a careless run would change) nor System32.
  CreateShortcut /NoWorkingDir "$SMPROGRAMS\Tessivo.lnk" "$INSTDIR\tessivo.exe" "" \
      "$INSTDIR\tessivo.ico" 0 SW_SHOWNORMAL "" "$(TessivoDisplayName)"
  Push "$SMPROGRAMS\Tessivo.lnk"
  Push "%USERPROFILE%"
  Call SetShortcutWorkingFolder

  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayName" "$(TessivoDisplayName)"
  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\tessivo.exe,0"
  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINST_KEY}" "URLInfoAbout" "${ABOUT_URL}"
  WriteRegStr SHCTX "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINST_KEY}" "EstimatedSize" ${TESSIVO_INSTALLED_KB}
  WriteRegDWORD SHCTX "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINST_KEY}" "NoRepair" 1
SectionEnd

; Sets the working folder of a shortcut, through the shell's own IShellLink. The folder may name
; environment variables, which Windows expands when the shortcut starts, so one all-users
; shortcut suits every user. Takes the shortcut and the folder from the stack; on failure the
; shortcut keeps no working folder and the details list says so.
!define CLSID_ShellLink "{00021401-0000-0000-C000-000000000046}"
!define IID_IShellLinkW "{000214F9-0000-0000-C000-000000000046}"
!define IID_IPersistFile "{0000010B-0000-0000-C000-000000000046}"
Function SetShortcutWorkingFolder
  Exch $1  ; the folder
  Exch
  Exch $0  ; the shortcut
  Push $2  ; IShellLinkW
  Push $3  ; IPersistFile
  Push $4  ; HRESULT
  System::Call 'ole32::CoCreateInstance(g "${CLSID_ShellLink}", p 0, i 1, g "${IID_IShellLinkW}", *p .r2) i .r4'
  ${If} $4 = 0
    System::Call '$2->0(g "${IID_IPersistFile}", *p .r3) i .r4'  ; QueryInterface
    ${If} $4 = 0
      System::Call '$3->5(w r0, i 2) i .r4'  ; IPersistFile::Load, STGM_READWRITE
      ${If} $4 = 0
        System::Call '$2->9(w r1) i .r4'  ; IShellLinkW::SetWorkingDirectory
      ${EndIf}
      ${If} $4 = 0
        System::Call '$3->6(p 0, i 1) i .r4'  ; IPersistFile::Save, to the file loaded
      ${EndIf}
      System::Call '$3->2()'  ; Release
    ${EndIf}
    System::Call '$2->2()'  ; Release
  ${EndIf}
  ${If} $4 <> 0
    DetailPrint "$0: working folder not set (HRESULT $4)"
  ${EndIf}
  Pop $4
  Pop $3
  Pop $2
  Pop $0
  Pop $1
FunctionEnd

; Starts the program as its shortcut does, in the user's folder. An elevated installer would start
; it elevated too, and an elevated window takes no files dropped from Explorer: Explorer starts
; it as the signed-in user instead.
Function RunTessivo
  ${If} $AllUsers == "1"
    Exec '"$WINDIR\explorer.exe" "$SMPROGRAMS\Tessivo.lnk"'
  ${Else}
    ExecShell "" "$SMPROGRAMS\Tessivo.lnk"
  ${EndIf}
FunctionEnd

Function un.onInit
  ; The all-users installation is the one HKLM names; any other is a current user's.
  ReadRegStr $R0 HKLM "${UNINST_KEY}" "InstallLocation"
  ${If} $R0 == $INSTDIR
    !insertmacro PUSH_ELEVATED
    Pop $R1
    ${If} $R1 != "1"
      ; Apps & features starts the uninstaller as it is; it asks for elevation itself, once.
      StrCpy $R2 ""
      ${If} ${Silent}
        StrCpy $R2 "/S"
      ${EndIf}
      ClearErrors
      ExecShell "runas" "$INSTDIR\uninstall.exe" "$R2"
      ${If} ${Errors}
        MessageBox MB_ICONSTOP "$(UninstallNeedsElevation)" /SD IDOK
        SetErrorLevel ${EXIT_NEEDS_ELEVATION}
      ${EndIf}
      Quit
    ${EndIf}
    StrCpy $AllUsers "1"
    SetShellVarContext all
  ${Else}
    StrCpy $AllUsers "0"
    SetShellVarContext current
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetDetailsPrint textonly
  !insertmacro TESSIVO_REMOVE_FILES
  SetDetailsPrint both
  Delete "$INSTDIR\uninstall.exe"
  ; Not /r: a file someone else put into the folder keeps it, and the folder, in place.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Tessivo.lnk"
  DeleteRegKey SHCTX "${UNINST_KEY}"
SectionEnd
