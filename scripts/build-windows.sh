#!/usr/bin/env bash
# Cross-builds the panel, relayctl, relayd and the tests that need no pseudo-terminal for 64-bit
# Windows, with Debian's MinGW-w64 against the Qt for Windows that scripts/windows-env.sh
# finds, into build-windows/ (RELAY_WINDOWS_BUILD sets another folder). Installs the Debian
# packages it needs when missing. Further arguments go to cmake.
set -euo pipefail
source "$(dirname "$0")/windows-env.sh"
"$root/scripts/deps.sh" --windows
find_windows_qt
# mosquitto's client library for relayd.exe comes with the Qt for Windows: pkg-config looks
# there alone, never at the Linux system's own libraries.
export PKG_CONFIG_LIBDIR=$qt_prefix/lib/pkgconfig
"$qt_prefix/bin/qt-cmake" -G Ninja -S "$root" -B "$build_windows" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$qt_prefix/mingw-toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRELAY_PANEL_WERROR=ON "$@" >/dev/null
cmake --build "$build_windows" -j "${RELAY_BUILD_JOBS:-$(nproc)}"
