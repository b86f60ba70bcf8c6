; The setup program for 64-bit Windows, made by makensis from the programs of
; the Windows build (the `setup` target; scripts/build_windows_setup.sh):
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.0.0 -DBIN=<folder of the .exe files>
;            -DCONFIG=<default Config.ini> -DICON=<.ico> -DOUTFILE=<setup .exe> personnel-checker.nsi
; It installs for the current user without administrator rights
; (%LOCALAPPDATA%\Programs\personnel-checker), or with /AllUsers for every
; user (Program Files, needs administrator rights); /S installs silently and
; /D=FOLDER (last on the command line) picks another folder. The layout is
; that of the Linux prefix: bin\ holds the programs, share\personnel-checker\
; the default Config.ini, which marks the copy as installed, so that each
; user's settings live in %APPDATA%\personnel-checker\Config.ini. That file is
; the user's: the uninstaller leaves it.

Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define APP "personnel-checker"
!define TITLE "人员信息校验程序"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP}"
!define PROGID "${APP}.workbook"
!define EXE "$INSTDIR\bin\${APP}.exe"

Name "${TITLE}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP}"
ShowInstDetails show

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "启动${TITLE}"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${TITLE}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${TITLE}安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "2026 The personnel-checker authors"

; An installation for every user needs administrator rights; without them
; the program says so and ends with ERROR_ELEVATION_REQUIRED (740).
!macro RequireAdministrator
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "admin"
    MessageBox MB_OK|MB_ICONSTOP "为所有用户安装或卸载需要管理员权限。请以管理员身份运行。" /SD IDOK
    SetErrorLevel 740
    Quit
  ${EndIf}
!macroend

; A program that runs cannot be replaced or removed: its file cannot be
; opened for writing then. The user closes it and retries, or the setup ends
; (in silent mode at once, with exit status 2). $R0: the program's file.
!macro DefineRefuseIfRunning PREFIX
Function ${PREFIX}RefuseIfRunning
  retry:
  IfFileExists $R0 0 done
  ClearErrors
  FileOpen $0 $R0 a
  IfErrors running
  FileClose $0
  Goto done
  running:
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${TITLE}正在运行。请先关闭它，然后单击“重试”。" /SD IDCANCEL IDRETRY retry
  SetErrorLevel 2
  Quit
  done:
FunctionEnd
!macroend
!insertmacro DefineRefuseIfRunning ""
!insertmacro DefineRefuseIfRunning "un."

!macro RefuseWhileRunning PREFIX
  StrCpy $R0 "$INSTDIR\bin\${APP}.exe"
  Call ${PREFIX}RefuseIfRunning
  StrCpy $R0 "$INSTDIR\bin\${APP}-cli.exe"
  Call ${PREFIX}RefuseIfRunning
!macroend

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/AllUsers" $1
  ${IfNot} ${Errors}
    !insertmacro RequireAdministrator
    ; The default folder becomes Program Files unless /D named another
    ; ($LOCALAPPDATA is the user's until the context changes).
    ${If} $INSTDIR == "$LOCALAPPDATA\Programs\${APP}"
      StrCpy $INSTDIR "$PROGRAMFILES64\${APP}"
    ${EndIf}
    SetShellVarContext all
  ${EndIf}
FunctionEnd

Section
  !insertmacro RefuseWhileRunning ""
  SetOutPath "$INSTDIR\bin"
  File "${BIN}\${APP}.exe"
  File "${BIN}\${APP}-cli.exe"
  SetOutPath "$INSTDIR\share\${APP}"
  File "/oname=Config.ini" "${CONFIG}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The Start-menu entry starts in the programs' folder.
  SetOutPath "$INSTDIR\bin"
  CreateShortcut "$SMPROGRAMS\${TITLE}.lnk" "${EXE}" "" "${EXE}" 0

  ; The entry in Apps & features (SHCTX: HKLM for every user, else HKCU).
  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayName" "${TITLE}"
  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayIcon" "${EXE},0"
  WriteRegStr SHCTX "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD SHCTX "${UNINST_KEY}" "EstimatedSize" "$0"

  ; "Open with" offers the program for .xls and .xlsx; the default program
  ; of these types stays what it was.
  WriteRegStr SHCTX "Software\Classes\Applications\${APP}.exe" "FriendlyAppName" "${TITLE}"
  WriteRegStr SHCTX "Software\Classes\Applications\${APP}.exe\SupportedTypes" ".xls" ""
  WriteRegStr SHCTX "Software\Classes\Applications\${APP}.exe\SupportedTypes" ".xlsx" ""
  WriteRegStr SHCTX "Software\Classes\Applications\${APP}.exe\DefaultIcon" "" "${EXE},0"
  WriteRegStr SHCTX "Software\Classes\Applications\${APP}.exe\shell\open\command" "" '"${EXE}" "%1"'
  WriteRegStr SHCTX "Software\Classes\${PROGID}" "" "${TITLE}"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\DefaultIcon" "" "${EXE},0"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\open\command" "" '"${EXE}" "%1"'
  WriteRegStr SHCTX "Software\Classes\.xls\OpenWithProgids" "${PROGID}" ""
  WriteRegStr SHCTX "Software\Classes\.xlsx\OpenWithProgids" "${PROGID}" ""
  ; SHCNE_ASSOCCHANGED: Explorer reads the file types again.
  System::Call "shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)"
SectionEnd

Function un.onInit
  ; An installation for every user is the one HKLM names.
  ReadRegStr $0 HKLM "${UNINST_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    !insertmacro RequireAdministrator
    SetShellVarContext all
  ${EndIf}
  !insertmacro RefuseWhileRunning "un."
FunctionEnd

; Removes what the setup put there, nothing else: the users' Config.ini and
; any file a user added stay, and so do the folders holding them.
Section "Uninstall"
  Delete "$SMPROGRAMS\${TITLE}.lnk"
  DeleteRegKey SHCTX "${UNINST_KEY}"
  DeleteRegKey SHCTX "Software\Classes\Applications\${APP}.exe"
  DeleteRegKey SHCTX "Software\Classes\${PROGID}"
  DeleteRegValue SHCTX "Software\Classes\.xls\OpenWithProgids" "${PROGID}"
  DeleteRegValue SHCTX "Software\Classes\.xlsx\OpenWithProgids" "${PROGID}"
  System::Call "shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)"
  ; The folder goes last: once it is gone, the uninstaller is done.
  Delete "$INSTDIR\bin\${APP}.exe"
  Delete "$INSTDIR\bin\${APP}-cli.exe"
  Delete "$INSTDIR\share\${APP}\Config.ini"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR\share\${APP}"
  RMDir "$INSTDIR\share"
  RMDir "$INSTDIR\bin"
  RMDir "$INSTDIR"
SectionEnd
