#!/usr/bin/env bash
# Builds the Debian package relay-panel_<version>_<arch>.deb: installs what is missing,
# builds into build/, packs it with CPack into build/ (or the folder given as $1) and checks
# it with lintian, which must find no error. Prints the package's path last.
#   scripts/package.sh [folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
out=$(mkdir -p "${1:-$build}" && cd "${1:-$build}" && pwd)

"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$build"

rm -f "$out"/relay-panel_*.deb
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || {
    cat "$out/cpack.log" >&2
    exit 1
}
rm -rf "$out/_CPack_Packages"
package=$(ls "$out"/relay-panel_*.deb)

# Errors fail; warnings and notes are shown (docs/packaging.md says why each one that is left stays).
lintian --fail-on error --display-info --pedantic "$package" 2> >(grep -v "root privileges" >&2)
echo "$package"
