; The Windows setup program of relay-panel: a 64-bit NSIS installer in Portuguese (Modern
; UI 2). It installs the folder scripts/package-windows.sh prepares (the programs, the Qt
; and MinGW DLLs beside them, the operator's guide LEIA-ME.txt and the licences) under
; Program Files, puts Start-menu entries for the panel and the guide for all users and
; registers an uninstaller with Windows ("Aplicativos instalados"). The uninstaller removes
; exactly the files the setup put there, the entries and the registration; the folder goes
; when nothing else is left in it.
; A component sets relayd.exe up as a Windows service (relayd-service.nsh).
;
; scripts/package-windows.sh runs makensis with:
;   -DVERSION=1.0.0.0        the project's version (CMake's PROJECT_VERSION)
;   -DSTAGE=DIR              the folder to install, as it is in the zip
;   -DFILES=FILE             "File" lines, one per file of STAGE (made from the folder)
;   -DREMOVE=FILE            "Delete" and "RMDir" lines undoing FILES
;   -DICON=FILE              the program's icon (app/relay-panel.ico)
;   -DOUTFILE=FILE           the setup program to write
; Silent use: "setup.exe /S" installs, "uninstall.exe /S" removes (QuietUninstallString).

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "${__FILEDIR__}/relayd-service.nsh"

!define PRODUCT "Velmoro, Relés Inteligentes"
!define PUBLISHER "relay-panel developers"
!define KEY_NAME "relay-panel"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${KEY_NAME}"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\relay-panel"
; A folder chosen at an earlier installation is offered again (unless /D= names one).
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "relay-panel ${VERSION}"
VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1046 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1046 "FileDescription" "Instalação de ${PRODUCT}"
VIAddVersionKey /LANG=1046 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1046 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

; The registry's 64-bit view, where a 64-bit program's registration belongs (a 64-bit
; installer's own view already; said for whoever changes the target).
Function .onInit
    SetRegView 64
FunctionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

!insertmacro RelaydStopSection

Section "Programa" SecProgram
    SectionIn RO
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    !include "${FILES}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    SetOutPath "$INSTDIR"
    CreateShortcut "${SHORTCUT}" "$INSTDIR\relay-panel.exe" "" "$INSTDIR\relay-panel.exe" 0 \
        SW_SHOWNORMAL "" "Painel da placa de sete relés"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\relay-panel.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    SectionGetSize ${SecProgram} $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; The operator's guide in the Start menu, beside the panel's entry (the file itself is one of
; FILES).
!define GUIDE_SHORTCUT "$SMPROGRAMS\${PRODUCT} - Leia-me.lnk"

Section "Guia do operador"
    SetShellVarContext all
    CreateShortcut "${GUIDE_SHORTCUT}" "$INSTDIR\LEIA-ME.txt" "" "" 0 SW_SHOWNORMAL "" \
        "Como ligar a placa e usar o painel"
SectionEnd

Section "un.Guia do operador"
    SetShellVarContext all
    Delete "${GUIDE_SHORTCUT}"
SectionEnd

!insertmacro RelaydServiceSection

!insertmacro RelaydUninstallSection

; Only what the setup wrote: a folder the user chose may hold other files, which stay.
Section "Uninstall"
    SetShellVarContext all
    Delete "${SHORTCUT}"
    !include "${REMOVE}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
