#!/usr/bin/env bash
# Builds the Windows package of relay-panel: cross-builds (scripts/build-windows.sh), then
# makes, in build-windows/ or the folder given as $1,
#   relay-panel-<version>-win64.zip        the folder relay-panel-<version>-win64/, to unpack
#                                          and run from anywhere
#   relay-panel-<version>-win64-setup.exe  the same files with an installer and uninstaller
#                                          (packaging/windows/relay-panel.nsi, NSIS)
# The folder holds relay-panel.exe, relayctl.exe and relayd.exe (stripped), every DLL they
# load from the Qt for Windows (the Qt DLLs, mosquitto's and the MinGW runtime, found from
# what each file imports, so the list follows the code), the plugins Qt loads by name
# (platforms/qwindows.dll, styles/qwindowsvistastyle.dll, and for relayd the TLS backend
# tls/qschannelbackend.dll), Qt's Portuguese catalogue in translations/ (where Qt looks for
# it beside the programs), relayd's example file relayd-exemplo.conf (the setup program
# copies it to %ProgramData%), the operator's guide LEIA-ME.txt and the licences. Prints the
# two paths last.
#   scripts/package-windows.sh [folder]
# Environment: as scripts/build-windows.sh (QT_MINGW_PREFIX, RELAY_WINDOWS_BUILD).
set -euo pipefail
source "$(dirname "$0")/windows-env.sh"
out=$(mkdir -p "${1:-$build_windows}" && cd "${1:-$build_windows}" && pwd)

"$root/scripts/build-windows.sh"
find_windows_qt

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_windows/CMakeCache.txt")
[ -n "$version" ] || { echo "No project version in $build_windows/CMakeCache.txt" >&2; exit 1; }
name=relay-panel-$version-win64
work=$out/package-windows
stage=$work/$name
rm -rf "$work"
mkdir -p "$stage"

# The DLLs a Windows program or library imports, by name.
pe_imports() {
    x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'
}

# Copies into the stage each DLL that the given files import from the Qt for Windows, and
# what those import in turn; any other DLL is the system's own.
copy_imported_dlls() {
    local pending=("$@") file dll found
    while [ ${#pending[@]} -gt 0 ]; do
        file=${pending[0]}
        pending=("${pending[@]:1}")
        for dll in $(pe_imports "$file"); do
            found=$(find "$qt_prefix/bin" -maxdepth 1 -iname "$dll" | head -n1)
            if [ -n "$found" ] && [ ! -e "$stage/$(basename "$found")" ]; then
                cp "$found" "$stage/"
                pending+=("$stage/$(basename "$found")")
            fi
        done
    done
}

for program in relay-panel relayctl relayd; do
    x86_64-w64-mingw32-strip -o "$stage/$program.exe" "$build_windows/$program.exe"
done
mkdir -p "$stage/platforms" "$stage/styles" "$stage/tls" "$stage/translations" "$stage/licences"
cp "$qt_prefix/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qt_prefix/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
# Qt Network looks for a TLS backend when relayd starts; without one it warns in relayd's log.
cp "$qt_prefix/plugins/tls/qschannelbackend.dll" "$stage/tls/"
cp "$qt_prefix/translations/qtbase_pt_BR.qm" "$stage/translations/"
copy_imported_dlls "$stage"/*.exe "$stage/platforms/qwindows.dll" \
    "$stage/styles/qwindowsvistastyle.dll" "$stage/tls/qschannelbackend.dll"

# The operator's guide, in Portuguese, as Windows' own editors read a text file: CR LF line
# ends and a UTF-8 byte order mark (without one, Windows 7's Notepad takes the accents for
# another code page). The developers' README stays out: it is about building from Linux.
{ printf '\xEF\xBB\xBF'; sed 's/$/\r/' "$root/packaging/windows/LEIA-ME.txt"; } >"$stage/LEIA-ME.txt"
# Windows' own line ends, for Notepad.
sed 's/$/\r/' "$root/packaging/windows/relayd.conf" >"$stage/relayd-exemplo.conf"
cp "$root/packaging/debian/copyright" "$stage/COPYRIGHT.txt"
cp "$root/packaging/windows/THIRD-PARTY-LICENSES.txt" "$stage/"
cp /usr/share/common-licenses/LGPL-3 "$stage/licences/LGPL-3.txt"
cp /usr/share/common-licenses/GPL-3 "$stage/licences/GPL-3.txt"

# The zip, without Unix owners and permissions, which Windows has no use for.
rm -f "$out/$name.zip"
(cd "$work" && find "$name" -type f | LC_ALL=C sort | zip -q -X -9 "$out/$name.zip" -@)

# The setup program installs the same files: one "File" line for each, and the lines that
# remove them again, deepest folders first.
files=$work/install-files.nsh
remove=$work/remove-files.nsh
: >"$files"
: >"$remove"
while IFS= read -r dir; do
    windir=${dir//\//\\}
    echo "SetOutPath \"\$INSTDIR${windir:+\\$windir}\"" >>"$files"
    find "$stage/$dir" -maxdepth 1 -type f -printf '%P\n' | LC_ALL=C sort | while IFS= read -r f; do
        echo "File \"$stage/${dir:+$dir/}$f\"" >>"$files"
        echo "Delete \"\$INSTDIR\\${windir:+$windir\\}$f\"" >>"$remove"
    done
done < <(cd "$stage" && find . -type d -printf '%P\n' | LC_ALL=C sort)
(cd "$stage" && find . -mindepth 1 -type d -printf '%P\n' | LC_ALL=C sort -r) |
    while IFS= read -r dir; do echo "RMDir \"\$INSTDIR\\${dir//\//\\}\"" >>"$remove"; done

setup=$out/$name-setup.exe
rm -f "$setup"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" -DFILES="$files" \
    -DREMOVE="$remove" -DICON="$root/app/relay-panel.ico" -DOUTFILE="$setup" \
    "$root/packaging/windows/relay-panel.nsi"
echo "$out/$name.zip"
echo "$setup"
