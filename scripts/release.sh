#!/usr/bin/env bash
# The release configuration as it is shipped: a Release build without the tests
# (-DBUILD_TESTING=OFF; warnings fail it), in build-release/ (or the folder given as $1),
# then the Debian package packed from it by CPack and checked as the package test checks
# the normal build's (tests/package_test.sh: its programs, pages, icons, control fields and
# lintian). Prints the package's path last.
#   scripts/release.sh [folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(mkdir -p "${1:-$root/build-release}" && cd "${1:-$root/build-release}" && pwd)

"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DRELAY_PANEL_WERROR=ON

"$root/tests/package_test.sh" cpack "$build" "$build/package" >"$build/package.log" 2>&1 || {
    cat "$build/package.log" >&2
    echo "release: the package of the release build failed its checks" >&2
    exit 1
}
ls "$build"/package/relay-panel_*.deb
