#!/usr/bin/env bash
# Checks the Windows package that scripts/package-windows.sh made in a build folder, under
# wine, as an operator's desktop would take it:
# - the zip holds the folder relay-panel-<version>-win64/ with the programs (stripped), the
#   Qt and MinGW DLLs, the plugins Qt loads by name, Qt's Portuguese catalogue, the
#   operator's guide LEIA-ME.txt (Portuguese, CR LF line ends) and the licences, and not the
#   developers' README; every program carries the application manifest (per-monitor DPI
#   awareness, the Windows versions supported); every DLL that a program or DLL in it
#   imports is either beside it or one Windows itself has (in a clean prefix's system32);
# - the setup program, run silently, installs exactly the zip's files (and the
#   uninstaller) under Program Files, a Start-menu entry starting the panel, one opening the
#   guide, and the uninstaller's registration; the installed panel opens its window and
#   closes with status 0 when asked to, and the installed relayctl --help ends with status
#   0 and shows COM names, not Linux devices;
# - the relayd service: set to start automatically, not started by the setup, its file the
#   example in ProgramData; started with the system (wine's starts with each program run when
#   none is running), it logs that the file names no board and stops without error; once the
#   file names one, "net start relayd" runs it, from the installed DLLs alone;
# - the uninstaller, run silently, removes the folder, the entries and the registration, and
#   stops and removes the running service.
# The DLLs are found only beside the programs (WINEPATH is unset), as on Windows.
#
#   windows_package_test.sh <build-windows folder>
# Environment: WINEPREFIX, a wine prefix that is copied for the test and left as it is
# (a fresh one is made in the build folder when it names none).
set -euo pipefail
build=$(cd "$1" && pwd)

# One virtual display for the whole test: the installers and the panel all need one.
if [ -z "${RELAY_WINDOWS_PACKAGE_TEST_DISPLAY:-}" ]; then
    exec env RELAY_WINDOWS_PACKAGE_TEST_DISPLAY=1 xvfb-run -a "$0" "$@"
fi
started=$(date +%s)
export WINEDEBUG=-all
unset WINEPATH

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
give_up() {
    echo "FAIL: $*"
    exit 1
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || give_up "no project version in $build/CMakeCache.txt"
name=relay-panel-$version-win64
zip=$build/$name.zip
setup=$build/$name-setup.exe
[ -f "$zip" ] || give_up "no $name.zip in $build"
[ -f "$setup" ] || give_up "no $name-setup.exe in $build"

work=$build/windows-package-test
base_prefix=${WINEPREFIX:-}
export WINEPREFIX=$work/prefix
stop_wine() { wineserver -k 2>/dev/null || true; }
trap stop_wine EXIT
stop_wine
rm -rf "$work"
mkdir -p "$work"

# --- The zip ---------------------------------------------------------------------------
required="relay-panel.exe relayctl.exe relayd.exe relayd-exemplo.conf
Qt6HttpServer.dll Qt6WebSockets.dll libmosquitto.dll tls/qschannelbackend.dll
Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll Qt6Network.dll Qt6SerialPort.dll
libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll
platforms/qwindows.dll styles/qwindowsvistastyle.dll translations/qtbase_pt_BR.qm
LEIA-ME.txt COPYRIGHT.txt THIRD-PARTY-LICENSES.txt licences/LGPL-3.txt licences/GPL-3.txt"
listing=$(unzip -Z1 "$zip")
for file in $required; do
    grep -qxF "$name/$file" <<<"$listing" || fail "the zip lacks $name/$file"
done
outside=$(grep -v "^$name/" <<<"$listing" || true)
[ -z "$outside" ] || fail "the zip holds files outside $name/: $outside"
! grep -qi '/README' <<<"$listing" || fail "the zip holds the developers' README"
unzip -q "$zip" -d "$work/unpacked"
unpacked=$work/unpacked/$name
for program in relay-panel relayctl relayd; do
    if x86_64-w64-mingw32-objdump -h "$unpacked/$program.exe" | grep '\.debug_' >/dev/null; then
        fail "$program.exe is not stripped"
    fi
done

# The guide: in Portuguese, read by Notepad as it is (a UTF-8 mark, every line ended CR LF).
guide=$unpacked/LEIA-ME.txt
if [ -f "$guide" ]; then
    [ "$(head -c3 "$guide" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
        fail "LEIA-ME.txt has no UTF-8 byte order mark"
    cr=$(tr -cd '\r' <"$guide" | wc -c)
    lf=$(tr -cd '\n' <"$guide" | wc -c)
    ended=$(grep -c $'\r$' "$guide" || true)
    last=$(tail -c1 "$guide" | od -An -tx1 | tr -d ' ')
    [ "$lf" -gt 0 ] && [ "$cr" -eq "$lf" ] && [ "$ended" -eq "$lf" ] && [ "$last" = 0a ] ||
        fail "LEIA-ME.txt's lines do not all end in CR LF ($lf lines, $cr CR, $ended ended by CR LF)"
    for caption in 'Número da Porta' 'Abrir' 'Estado' 'Salvar registro...' 'relayctl --help'; do
        grep -qF "$caption" "$guide" || fail "LEIA-ME.txt does not mention \"$caption\""
    done
fi

# Every program's manifest, the loader's resource 1 of type 24 (RT_MANIFEST): per-monitor
# DPI awareness and each Windows version from 7 to 11.
for program in "$unpacked"/*.exe; do
    label=$(basename "$program")
    x86_64-w64-mingw32-objdump -p "$program" |
        grep -qE '^[0-9a-f]{3}   Entry: ID: 0x000018, ' || fail "$label has no manifest resource"
    manifest=$(strings -a "$program")
    for part in 'PerMonitorV2' 'true/pm' 'requestedExecutionLevel level="asInvoker"' \
        '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' '{1f676c76-80e1-4239-95bb-83d0f6d0da78}' \
        '{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}' '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}'; do
        grep -qF "$part" <<<"$manifest" || fail "$label's manifest lacks $part"
    done
done

# --- A prefix of the test's own --------------------------------------------------------
if [ -n "$base_prefix" ] && [ -f "$base_prefix/system.reg" ]; then
    # Its registry is written out once its server has ended.
    WINEPREFIX=$base_prefix wineserver -w
    cp -a "$base_prefix" "$WINEPREFIX"
else
    wineboot -i >/dev/null 2>&1
    wineserver -w
fi
drive_c=$WINEPREFIX/drive_c

# Every import resolves beside the importing program or in Windows' own system32; the
# api-ms-win-* names are API sets, which Windows' loader maps to its own DLLs.
system32=$drive_c/windows/system32
while IFS= read -r pe; do
    for dll in $(x86_64-w64-mingw32-objdump -p "$pe" | sed -n 's/^[[:space:]]*DLL Name: //p' |
        grep -iv '^api-ms-win-'); do
        if [ -z "$(find "$unpacked" "$system32" -maxdepth 1 -iname "$dll" | head -n1)" ]; then
            fail "${pe#"$unpacked"/} imports $dll, which is neither in the package nor in Windows"
        fi
    done
done < <(find "$unpacked" -iname '*.exe' -o -iname '*.dll')

# --- Installing ------------------------------------------------------------------------
install_dir="$drive_c/Program Files/relay-panel"
install_win='C:\Program Files\relay-panel'
shortcut="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Velmoro, Relés Inteligentes.lnk"
guide_shortcut="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Velmoro, Relés Inteligentes - Leia-me.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\relay-panel'

wine "$setup" /S || fail "the setup program ended with status $?"
timeout 300 wineserver -w
[ -d "$install_dir" ] || give_up "nothing installed in $install_dir"

differences=$(diff -rq "$unpacked" "$install_dir" || true)
[ "$differences" = "Only in $install_dir: uninstall.exe" ] ||
    fail "installed files differ from the zip's: $differences"

if [ -f "$shortcut" ]; then
    strings -a "$shortcut" | grep -xF "$install_win\\relay-panel.exe" >/dev/null ||
        fail "the Start-menu entry does not start $install_win\\relay-panel.exe"
else
    fail "no Start-menu entry $shortcut"
fi
if [ -f "$guide_shortcut" ]; then
    strings -a "$guide_shortcut" | grep -xF "$install_win\\LEIA-ME.txt" >/dev/null ||
        fail "the guide's Start-menu entry does not open $install_win\\LEIA-ME.txt"
else
    fail "no Start-menu entry $guide_shortcut"
fi

registration=$(wine reg query "$uninstall_key" 2>/dev/null | tr -d '\r') ||
    fail "no uninstall registration $uninstall_key"
value() { sed -n "s/^ *$1 *REG_SZ *//p" <<<"$registration"; }
[ "$(value DisplayVersion)" = "$version" ] || fail "DisplayVersion is '$(value DisplayVersion)'"
# The console shows the accented letter in its own code page.
[[ "$(value DisplayName)" == "Velmoro, Rel"?"s Inteligentes" ]] ||
    fail "DisplayName is '$(value DisplayName)'"
[ -n "$(value Publisher)" ] || fail "no Publisher"
[ "$(value DisplayIcon)" = "$install_win\\relay-panel.exe,0" ] ||
    fail "DisplayIcon is '$(value DisplayIcon)'"
[ "$(value UninstallString)" = "\"$install_win\\uninstall.exe\"" ] ||
    fail "UninstallString is '$(value UninstallString)'"
[ "$(value QuietUninstallString)" = "\"$install_win\\uninstall.exe\" /S" ] ||
    fail "QuietUninstallString is '$(value QuietUninstallString)'"

# --- The installed programs ------------------------------------------------------------
wine "$install_win\\relay-panel.exe" >"$work/panel.log" 2>&1 &
panel=$!
window=
for _ in $(seq 120); do
    window=$(xdotool search --name Velmoro 2>/dev/null | head -n1 || true)
    [ -n "$window" ] || ! kill -0 "$panel" 2>/dev/null && break
    sleep 0.5
done
if [ -n "$window" ]; then
    # As the window's close button: a close message to its windows.
    wine taskkill /im relay-panel.exe >/dev/null 2>&1
    for _ in $(seq 60); do
        kill -0 "$panel" 2>/dev/null || break
        sleep 0.5
    done
    if kill -0 "$panel" 2>/dev/null; then
        fail "the panel did not end when its window was closed"
        kill "$panel"
    fi
else
    fail "the installed panel showed no window within 60 s"
    kill "$panel" 2>/dev/null || true
fi
wait "$panel" && panel_status=0 || panel_status=$?
[ -z "$window" ] || [ "$panel_status" -eq 0 ] || fail "the panel ended with status $panel_status"
[ "$failures" -eq 0 ] || cat "$work/panel.log"

help_status=0
wine "$install_win\\relayctl.exe" --help >"$work/relayctl-help.txt" 2>&1 || help_status=$?
[ "$help_status" -eq 0 ] || fail "the installed relayctl --help ended with status $help_status"
grep -q '^Uso: relayctl' "$work/relayctl-help.txt" || fail "relayctl --help gave no usage"
grep -qF -- '--port COM3' "$work/relayctl-help.txt" || fail "relayctl --help shows no COM name"
! grep -qF '/dev/' "$work/relayctl-help.txt" || fail "relayctl --help shows Linux devices"

# --- The relayd service ----------------------------------------------------------------
relayd_folder=$drive_c/ProgramData/relay-panel
relayd_log=$relayd_folder/relayd.log
service_field() { wine sc query relayd 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *: *//p"; }
# wine's sc has no "qc": the service manager's own registry key says the same.
service_setting() {
    wine reg query 'HKLM\System\CurrentControlSet\Services\relayd' /v "$1" 2>/dev/null |
        tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
[ "$(service_setting Start)" = 0x2 ] ||
    fail "the relayd service does not start automatically: Start is '$(service_setting Start)'"
[ "$(service_setting ImagePath)" = "\"$install_win\\relayd.exe\"" ] ||
    fail "the relayd service runs '$(service_setting ImagePath)'"
[ "$(service_setting ObjectName)" = LocalSystem ] ||
    fail "the relayd service runs as '$(service_setting ObjectName)'"
cmp -s "$relayd_folder/relayd.conf" "$unpacked/relayd-exemplo.conf" ||
    fail "ProgramData holds no relayd.conf from the example"
# The programs above each started the prefix's system, and with it the service.
grep -q "o serviço para sem erro até que" "$relayd_log" 2>/dev/null ||
    fail "the relayd service with no board did not say why it stopped: $(cat "$relayd_log" 2>&1)"
! grep -q "escutando" "$relayd_log" 2>/dev/null ||
    fail "the relayd service with no board served: $(cat "$relayd_log")"
[[ "$(service_field STATE)" == *STOPPED* ]] ||
    fail "the relayd service with no board is '$(service_field STATE)'"
[[ "$(service_field WIN32_EXIT_CODE)" == "0 "* ]] ||
    fail "the relayd service with no board ended with '$(service_field WIN32_EXIT_CODE)'"

# A board named (on a port that is not there: relayd serves and tries it again), the service
# runs while a program of the prefix keeps its system up.
printf '[server]\r\nport = 0\r\n[bancada]\r\nport = Com 9\r\n' >"$relayd_folder/relayd.conf"
coproc keeper { wine cmd >/dev/null 2>&1; }
wine net start relayd >/dev/null 2>&1 || fail "net start relayd ended with status $?"
for _ in $(seq 60); do
    grep -q "escutando em" "$relayd_log" && break
    sleep 0.5
done
grep -q "escutando em" "$relayd_log" || fail "the relayd service did not serve: $(cat "$relayd_log")"
[[ "$(service_field STATE)" == *RUNNING* ]] ||
    fail "the relayd service with a board is '$(service_field STATE)'"
# The console ends with its input, and the prefix's system with it: the uninstaller's run
# starts it again, the service included.
keeper_input=${keeper[1]}
exec {keeper_input}>&-
wait "$keeper_PID" 2>/dev/null || true
wineserver -w

# --- Uninstalling ----------------------------------------------------------------------
# The uninstaller copies itself away and returns at once; the copy ends with the server.
wine "$install_win\\uninstall.exe" /S || fail "the uninstaller ended with status $?"
timeout 300 wineserver -w
[ ! -e "$install_dir" ] || fail "left after uninstalling: $(cd "$install_dir" && find . -mindepth 1)"
[ ! -e "$shortcut" ] || fail "the Start-menu entry is left after uninstalling"
[ ! -e "$guide_shortcut" ] || fail "the guide's Start-menu entry is left after uninstalling"
if wine reg query "$uninstall_key" >/dev/null 2>&1; then
    fail "the uninstall registration is left after uninstalling"
fi
if wine sc query relayd >/dev/null 2>&1; then
    fail "the relayd service is left after uninstalling"
fi
[[ "$(grep -a 'relayd: ' "$relayd_log" | tail -n1 | tr -d '\r')" == *"relayd: encerrado" ]] ||
    fail "the uninstaller did not stop the relayd service: $(tail -n3 "$relayd_log")"

echo "windows_package_test: $failures failure(s), $(($(date +%s) - started)) s"
if [ "$failures" -eq 0 ]; then
    wineserver -w
    rm -rf "$work"
    exit 0
fi
exit 1
