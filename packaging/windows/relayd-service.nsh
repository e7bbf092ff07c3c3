; relayd.exe as the Windows service "relayd", a component of the setup program
; (relay-panel.nsi inserts the macros below where their sections belong).
;
; The service is created to start automatically with Windows, as LocalSystem, and the setup
; does not start it: its file is %ProgramData%\relay-panel\relayd.conf (the example, unless
; a file is there already: an administrator's file is never replaced), which names no board
; until an administrator names one. Until then relayd, each time it starts, writes why in
; relayd.log beside the file and stops without error; once a board is named, "net start
; relayd" (or the next start of Windows) serves it. The setup decides nothing from the
; file's contents, so relayd alone reads it, with its own rules.
;
; The folder is the administrators' and the system's only (icacls, without the rights it
; would inherit from ProgramData, where every user may create files): the service, running
; as LocalSystem, reads its file and any token file there, and a user who is no
; administrator must not be able to write either.
;
; A service of an earlier installation is stopped before the programs are replaced, and
; started again afterwards if it was running and is still wanted; when the component is not
; chosen, an earlier service is removed. The uninstaller stops and removes the service and
; leaves the folder in ProgramData (the administrator's file and the log).

!include "LogicLib.nsh"
!include "Sections.nsh"

!define RELAYD_SERVICE "relayd"
Var RelaydWasRunning

; A stopped service's process ends a moment after it has said so, and until then its
; program cannot be deleted or replaced: relayd.exe is deleted as soon as it can be (30 s at
; most), before the files after it.
!macro RelaydDeleteOnceEnded
    StrCpy $1 0
    ${Do}
        Delete "$INSTDIR\relayd.exe"
        ${IfNot} ${FileExists} "$INSTDIR\relayd.exe"
        ${OrIf} $1 >= 60
            ${Break}
        ${EndIf}
        IntOp $1 $1 + 1
        Sleep 500
    ${Loop}
!macroend

; Before the programs' files: an earlier relayd.exe that runs could not be replaced.
!macro RelaydStopSection
Section "-relayd: parar o serviço anterior"
    StrCpy $RelaydWasRunning 0
    nsExec::Exec '"$SYSDIR\net.exe" stop ${RELAYD_SERVICE}'
    Pop $0
    ${If} $0 == 0
        StrCpy $RelaydWasRunning 1
        !insertmacro RelaydDeleteOnceEnded
    ${EndIf}
SectionEnd
!macroend

!macro RelaydServiceSection
Section "Serviço relayd (a placa na página, no MQTT e nos scripts)" SecRelayd
    SetShellVarContext all
    CreateDirectory "$APPDATA\relay-panel"
    nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$APPDATA\relay-panel" /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F *S-1-5-32-544:(OI)(CI)F'
    Pop $0
    SetOutPath "$APPDATA\relay-panel"
    SetOverwrite off
    File "/oname=relayd.conf" "${STAGE}/relayd-exemplo.conf"
    SetOverwrite on
    SetOutPath "$INSTDIR"
    ; "create" refuses a service that exists: "config" then gives it this installation's.
    nsExec::ExecToLog '"$SYSDIR\sc.exe" create ${RELAYD_SERVICE} binPath= "\"$INSTDIR\relayd.exe\"" start= auto DisplayName= "relay-panel: relayd"'
    Pop $0
    nsExec::ExecToLog '"$SYSDIR\sc.exe" config ${RELAYD_SERVICE} binPath= "\"$INSTDIR\relayd.exe\"" start= auto'
    Pop $0
    nsExec::ExecToLog '"$SYSDIR\sc.exe" description ${RELAYD_SERVICE} "Serve as placas de relés de $APPDATA\relay-panel\relayd.conf à página, ao MQTT e ao relayctl --server; registro em relayd.log, ao lado"'
    Pop $0
    ${If} $RelaydWasRunning == 1
        nsExec::Exec '"$SYSDIR\net.exe" start ${RELAYD_SERVICE}'
        Pop $0
    ${EndIf}
SectionEnd

Section "-relayd: remover o serviço não escolhido"
    ${IfNot} ${SectionIsSelected} ${SecRelayd}
        nsExec::Exec '"$SYSDIR\sc.exe" delete ${RELAYD_SERVICE}'
        Pop $0
    ${EndIf}
SectionEnd
!macroend

; Before the uninstaller removes the files: a running relayd.exe could not be deleted.
!macro RelaydUninstallSection
Section "-un.relayd"
    nsExec::Exec '"$SYSDIR\net.exe" stop ${RELAYD_SERVICE}'
    Pop $0
    nsExec::Exec '"$SYSDIR\sc.exe" delete ${RELAYD_SERVICE}'
    Pop $0
    !insertmacro RelaydDeleteOnceEnded
SectionEnd
!macroend
