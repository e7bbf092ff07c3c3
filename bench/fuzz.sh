#!/usr/bin/env bash
# Builds a fuzz target with clang's libFuzzer (plus AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs it for a bounded time.
#   bench/fuzz.sh [seconds, default 120] [target: framing (default) or rfc2217]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-120}
target=${2:-framing}
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++-14 -DRELAY_PANEL_FUZZ=ON >/dev/null
cmake --build "$root/build-fuzz" -j "$(nproc)" --target "${target}_fuzzer"
corpus="$root/build-fuzz/${target}-corpus"
mkdir -p "$corpus"
"$root/build-fuzz/tests/${target}_fuzzer" -max_total_time="$seconds" -max_len=4096 \
    -timeout=10 -print_final_stats=1 "$corpus"
