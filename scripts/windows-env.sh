# Sourced by the Windows scripts: finds the Qt for Windows (MinGW-w64) and sets up the
# variables that building for Windows and running under wine need.
#   QT_MINGW_PREFIX   a Qt 6 for x86_64-w64-mingw32 already unpacked (its bin/qt-cmake)
#   otherwise         the archive in ../shared/toolchains beside the project, unpacked once
#                     into .cache/qt6-mingw
# Sets: root, qt_prefix, build_windows (build-windows/ or $RELAY_WINDOWS_BUILD),
#       WINEPREFIX (.cache/wine or $WINEPREFIX), WINEDEBUG, WINEPATH.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_windows=${RELAY_WINDOWS_BUILD:-$root/build-windows}

find_windows_qt() {
    if [ -n "${QT_MINGW_PREFIX:-}" ]; then
        if [ ! -x "$QT_MINGW_PREFIX/bin/qt-cmake" ]; then
            echo "QT_MINGW_PREFIX=$QT_MINGW_PREFIX holds no bin/qt-cmake" >&2
            return 1
        fi
        qt_prefix=$QT_MINGW_PREFIX
        return 0
    fi
    local archive
    archive=$(ls "$root"/../shared/toolchains/qt6.*-mingw-w64-x86_64.tar.xz 2>/dev/null | head -n1)
    if [ -z "$archive" ]; then
        cat >&2 <<'MSG'
No Qt for Windows found. Either
  - set QT_MINGW_PREFIX to a Qt 6.4 built for x86_64-w64-mingw32 (its folder holds
    bin/qt-cmake and lib/cmake/Qt6), or
  - put the archive qt6.4.2-mingw-w64-x86_64.tar.xz in ../shared/toolchains beside this
    project (its build-qt-mingw.sh makes one from Debian's Qt sources).
MSG
        return 1
    fi
    qt_prefix=$root/.cache/qt6-mingw
    if [ ! -f "$qt_prefix/.unpacked" ] || [ "$archive" -nt "$qt_prefix/.unpacked" ]; then
        echo "Unpacking $(basename "$archive") into .cache/" >&2
        local unpacking=$root/.cache/qt-unpacking
        rm -rf "$qt_prefix" "$unpacking" && mkdir -p "$unpacking"
        tar -xJf "$archive" -C "$unpacking"
        # The archive holds one folder, the Qt prefix.
        mv "$unpacking"/* "$qt_prefix" && rmdir "$unpacking"
        touch "$qt_prefix/.unpacked"
    fi
}

export WINEPREFIX=${WINEPREFIX:-$root/.cache/wine}
export WINEDEBUG=${WINEDEBUG:--all}

# A wine prefix of the project's own, made once (about 10 s).
make_wine_prefix() {
    if [ -f "$WINEPREFIX/.relay-ready" ]; then
        return 0
    fi
    echo "Making the wine prefix $WINEPREFIX" >&2
    mkdir -p "$WINEPREFIX"
    # wineboot may want a display for its dialogs; none is shown.
    xvfb-run -a wineboot -i >/dev/null 2>&1
    # Without a console, Qt writes its messages with OutputDebugString; this sends them to
    # stderr, where the tests' output is read.
    wine reg add 'HKCU\Environment' /v QT_FORCE_STDERR_LOGGING /t REG_SZ /d 1 /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.relay-ready"
}
