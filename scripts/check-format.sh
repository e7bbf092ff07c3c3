#!/usr/bin/env bash
# Checks that every C++ file of the project is formatted as .clang-format says, with
# Debian's clang-format. Lists the files that differ and fails if there are any; fix them
# with: clang-format -i <file>...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
format=${CLANG_FORMAT:-clang-format}
command -v "$format" >/dev/null ||
    { echo "check-format: $format not found (scripts/deps.sh installs it)" >&2; exit 2; }

differ=()
while IFS= read -r -d '' file; do
    if ! "$format" --dry-run --Werror "$file" >/dev/null 2>&1; then
        differ+=("$file")
    fi
done < <(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h')

if [ ${#differ[@]} -gt 0 ]; then
    echo "check-format: ${#differ[@]} file(s) differ from .clang-format ($("$format" --version)):" >&2
    printf '  %s\n' "${differ[@]}" >&2
    exit 1
fi
echo "check-format: every C++ file is formatted"
