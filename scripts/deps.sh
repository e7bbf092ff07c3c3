#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and the demo need, when missing.
# Runs apt-get itself as root, through sudo otherwise.
#   scripts/deps.sh             what the Linux build, its tests and the demo need
#   scripts/deps.sh --windows   also what building for Windows and testing under wine need
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-serialport-dev libgl-dev qt6-translations-l10n
    fonts-liberation2 fontconfig
    clang-14 libclang-rt-14-dev clang-format
    xvfb xauth xdotool
    desktop-file-utils imagemagick
    dpkg-dev fakeroot file lintian
    ser2net
    qt6-httpserver-dev qt6-websockets-dev rapidjson-dev
    libmosquitto-dev mosquitto mosquitto-clients
    linux-perf
    chromium chromium-driver python3-selenium
)
if [ "${1:-}" = --windows ]; then
    packages+=(g++-mingw-w64-x86-64-posix ninja-build qt6-base-dev-tools wine wine64 nsis zip unzip)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Instalando pacotes: ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
