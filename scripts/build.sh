#!/usr/bin/env bash
# Configures and builds the project into build/ (or the folder given as first argument).
# Further arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVESSA_WERROR=ON "$@"
cmake --build "$dir" -j "$(nproc)"
