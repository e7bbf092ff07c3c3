#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and the demo need, when missing.
# Runs apt-get itself as root, through sudo otherwise.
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
)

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
