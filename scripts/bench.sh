#!/usr/bin/env bash
# Builds and runs every benchmark under bench/, printing their figures.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build
for b in build/bench/*/*_bench; do
  [ -x "$b" ] || continue
  echo "== $b"
  "$b"
done
