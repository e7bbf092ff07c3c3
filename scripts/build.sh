#!/usr/bin/env bash
# Configures and builds the project into build/ (or the folder given as $1); further
# arguments go to cmake. RELAY_BUILD_JOBS sets how many compilers run at once (default: one
# per processor); RELAY_BUILD_TARGETS, the targets to build (default: all of them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
read -r -a targets <<<"${RELAY_BUILD_TARGETS:-}"
cmake --build "$build" -j "${RELAY_BUILD_JOBS:-$(nproc)}" ${targets[@]+--target "${targets[@]}"}
