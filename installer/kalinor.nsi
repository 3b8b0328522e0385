; Kalinor's installer: per user, without administrator rights, into
; %LOCALAPPDATA%\Programs\Kalinor, with a Start-menu shortcut, the per-user
; uninstall entry and the file types the user ticks; /S installs silently.
; Built by tools/package.sh, which passes
;   KL_VERSION  the program's version (1.4.19)
;   KL_STAGE    the folder with kalinor.exe, app.ico and file_types.nsh
;   KL_OUTFILE  the setup file to write
; The file types come from file_types.nsh, which kl_installer_script makes
; from the program's own registration code, so installing writes what
; "--registrovat" writes for the installed executable and uninstalling removes
; what "--odregistrovat" removes.
;
; Exit codes: 0 done; 1 cancelled or failed; 2 a running Kalinor of this
; folder did not close (WM_CLOSE and 5 s), nothing was changed.
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include Sections.nsh
!include FileFunc.nsh
!include nsDialogs.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kalinor"
!define PROGRAM_KEY "Software\Kalinor"
!define SHORTCUT "$SMPROGRAMS\Kalinor.lnk"

Name "Kalinor"
OutFile "${KL_OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Kalinor"
InstallDirRegKey HKCU "${PROGRAM_KEY}" "InstallDir"
BrandingText "Kalinor ${KL_VERSION}"
Caption "Instalace programu Kalinor ${KL_VERSION}"
UninstallCaption "Odinstalace programu Kalinor"

VIProductVersion "${KL_VERSION}.0"
VIFileVersion "${KL_VERSION}.0"

Var AlreadyInstalled
Var RemoveUserData
Var RemoveUserDataBox

!include "${KL_STAGE}/file_types.nsh"

!define MUI_ICON "${KL_STAGE}/app.ico"
!define MUI_UNICON "${KL_STAGE}/app.ico"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipFolderOnUpgrade
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_HEADER_TEXT "Přípony obrázků"
!define MUI_PAGE_HEADER_SUBTEXT "Které obrázky má Kalinor otevírat?"
!define MUI_COMPONENTSPAGE_TEXT_TOP "Kalinor se zaregistruje pro zaškrtnuté přípony obrázků, jen pro vás. Volbu změníte, když instalaci spustíte znovu."
!define MUI_COMPONENTSPAGE_TEXT_COMPLIST "Přípony:"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\kalinor.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Spustit Kalinor"
!insertmacro MUI_PAGE_FINISH

UninstPage custom un.OptionsPage un.OptionsLeave
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Czech"

VIAddVersionKey /LANG=${LANG_CZECH} "ProductName" "Kalinor"
VIAddVersionKey /LANG=${LANG_CZECH} "CompanyName" "Kalinor"
VIAddVersionKey /LANG=${LANG_CZECH} "FileDescription" "Instalace programu Kalinor"
VIAddVersionKey /LANG=${LANG_CZECH} "FileVersion" "${KL_VERSION}"
VIAddVersionKey /LANG=${LANG_CZECH} "ProductVersion" "${KL_VERSION}"
VIAddVersionKey /LANG=${LANG_CZECH} "LegalCopyright" "Kalinor"

; --- A running Kalinor of the install folder --------------------------------
; Only the copy in $INSTDIR holds the files being replaced; portable copies
; elsewhere are left running.
!macro KALINOR_RUNNING_FUNCTIONS PREFIX
; The first top-level Kalinor window whose process runs $INSTDIR\kalinor.exe:
; window in $R1 (0 when none), process id in $R2.
Function ${PREFIX}FindInstalledKalinor
  StrCpy $R1 0
  ${Do}
    System::Call 'user32::FindWindowExW(p 0, p R1, w "Kalinor.Viewer", p 0) p .R1'
    ${If} $R1 P= 0
      Return
    ${EndIf}
    System::Call 'user32::GetWindowThreadProcessId(p R1, *i .R2)'
    ; PROCESS_QUERY_LIMITED_INFORMATION
    System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i R2) p .R3'
    ${If} $R3 P<> 0
      System::Call 'kernel32::QueryFullProcessImageNameW(p R3, i 0, w .R4, *i ${NSIS_MAX_STRLEN}) i .R5'
      System::Call 'kernel32::CloseHandle(p R3)'
      ${If} $R5 <> 0
      ${AndIf} $R4 == "$INSTDIR\kalinor.exe"
        Return
      ${EndIf}
    ${EndIf}
  ${Loop}
FunctionEnd

; Asks every Kalinor of $INSTDIR to close (WM_CLOSE) and waits for its
; process to end, 5 s in all. $R0: 1 when none is left, else 0.
Function ${PREFIX}CloseInstalledKalinor
  System::Call 'kernel32::GetTickCount() i .R7'
  IntOp $R7 $R7 + 5000
  ${Do}
    Call ${PREFIX}FindInstalledKalinor
    ${If} $R1 P= 0
      StrCpy $R0 1
      Return
    ${EndIf}
    System::Call 'kernel32::GetTickCount() i .R6'
    IntOp $R6 $R7 - $R6
    ${If} $R6 <= 0
      StrCpy $R0 0
      Return
    ${EndIf}
    ; SYNCHRONIZE: the executable stays locked until the process has ended,
    ; which is later than its window going away.
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i R2) p .R3'
    System::Call 'user32::PostMessageW(p R1, i 0x0010, p 0, p 0)'
    ${If} $R3 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p R3, i R6) i'
      System::Call 'kernel32::CloseHandle(p R3)'
    ${Else}
      Sleep 100
    ${EndIf}
  ${Loop}
FunctionEnd

; Before anything is changed: a running Kalinor of $INSTDIR is asked to
; close; when it does not, setup ends with exit code 2 (silent) or after the
; user gave up (interactive).
Function ${PREFIX}EnsureKalinorClosed
  Call ${PREFIX}FindInstalledKalinor
  ${If} $R1 P= 0
    Return
  ${EndIf}
  MessageBox MB_OKCANCEL|MB_ICONINFORMATION "Kalinor je spuštěný. Před pokračováním se zavře." /SD IDOK IDOK close
  SetErrorLevel 2
  Quit
close:
  Call ${PREFIX}CloseInstalledKalinor
  ${If} $R0 = 1
    Return
  ${EndIf}
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Kalinor se nepodařilo zavřít. Zavřete ho a zkuste to znovu." /SD IDCANCEL IDRETRY close
  SetErrorLevel 2
  Quit
FunctionEnd
!macroend
!insertmacro KALINOR_RUNNING_FUNCTIONS ""
!insertmacro KALINOR_RUNNING_FUNCTIONS "un."
!insertmacro KALINOR_UNREGISTER_FUNCTION ""
!insertmacro KALINOR_UNREGISTER_FUNCTION "un."

; --- Installer ---------------------------------------------------------------
Function .onInit
  SetShellVarContext current
  ReadRegStr $AlreadyInstalled HKCU "${UNINSTALL_KEY}" "UninstallString"
  ; Installing again shows and keeps the current choice; the first time every
  ; type is ticked.
  ${If} $AlreadyInstalled != ""
    Call KlChooseRegisteredTypes
  ${EndIf}
FunctionEnd

; An upgrade stays in the folder of the installed copy.
Function SkipFolderOnUpgrade
  ${If} $AlreadyInstalled != ""
    Abort
  ${EndIf}
FunctionEnd

Section "-Kalinor"
  Call EnsureKalinorClosed
  SetOutPath "$INSTDIR"
  File "${KL_STAGE}/kalinor.exe"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\kalinor.exe"
  WriteRegStr HKCU "${PROGRAM_KEY}" "InstallDir" "$INSTDIR"
SectionEnd

SectionGroup /e "Přípony obrázků"
  !insertmacro KALINOR_TYPE_SECTIONS
SectionGroupEnd
!insertmacro KALINOR_TYPE_FUNCTIONS

Section "-Registrace"
  Call KlCountChosenTypes
  ${If} $0 = 0
    Call KlUnregisterTypes
  ${Else}
    Call KlRegisterChosenTypes
    ${If} ${Errors}
      MessageBox MB_OK|MB_ICONEXCLAMATION "Registraci přípon se nepodařilo zapsat do registru." /SD IDOK
    ${EndIf}
  ${EndIf}

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Kalinor"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${KL_VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kalinor.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Kalinor"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; --- Uninstaller -------------------------------------------------------------
Function un.onInit
  SetShellVarContext current
  StrCpy $RemoveUserData 0
FunctionEnd

Function un.OptionsPage
  !insertmacro MUI_HEADER_TEXT "Odinstalace programu Kalinor" "Kalinor bude odebrán z tohoto počítače."
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 36u "Odeberou se soubory programu ze složky $INSTDIR, zástupce v nabídce Start a registrace přípon obrázků.$\r$\n$\r$\nVaše nastavení a cache náhledů zůstanou pro další instalaci, pokud nezaškrtnete políčko níže."
  Pop $0
  ${NSD_CreateCheckbox} 0 48u 100% 12u "Odstranit i moje nastavení a náhledy"
  Pop $RemoveUserDataBox
  GetDlgItem $0 $HWNDPARENT 1
  SendMessage $0 ${WM_SETTEXT} 0 "STR:Odinstalovat"
  nsDialogs::Show
FunctionEnd

Function un.OptionsLeave
  ${NSD_GetState} $RemoveUserDataBox $RemoveUserData
FunctionEnd

Section "Uninstall"
  Call un.EnsureKalinorClosed
  ; The installer's own value first, so that the unregistration can take
  ; Software\Kalinor away when nothing else is left in it.
  DeleteRegValue HKCU "${PROGRAM_KEY}" "InstallDir"
  Call un.KlUnregisterTypes
  Delete "$INSTDIR\kalinor.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${If} $RemoveUserData = ${BST_CHECKED}
    RMDir /r "$APPDATA\Kalinor"
    RMDir /r "$LOCALAPPDATA\Kalinor\Nahledy"
    RMDir "$LOCALAPPDATA\Kalinor"
  ${EndIf}
SectionEnd
