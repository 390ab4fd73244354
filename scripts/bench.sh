#!/usr/bin/env bash
# Builds and runs every benchmark under bench/, printing their figures. Only this script builds
# them (the test command leaves them out).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build -DTARVESSA_BUILD_BENCHMARKS=ON
for b in build/bench/*/*_bench; do
  [ -x "$b" ] || continue
  echo "== $b"
  "$b"
done
