#!/usr/bin/env bash
# Applies the project's style (.clang-format) to every tracked C and C++ source, or with --check
# lists the files that differ from it and fails if there are any.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "format: clang-format is not installed (apt-get install clang-format)" >&2; exit 2; }
mapfile -t sources < <(git ls-files '*.h' '*.hpp' '*.cpp' '*.c')
if [ "${1:-}" = "--check" ]; then
  differing=0
  for f in "${sources[@]}"; do
    if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then echo "$f"; differing=1; fi
  done
  exit "$differing"
fi
clang-format -i "${sources[@]}"
