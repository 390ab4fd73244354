#!/usr/bin/env bash
# Runs the normal suite (ctest in build/) ROUNDS times in a row (default 3) while stress-ng keeps
# both cores busy, as a loaded CI machine would: a test that fails here without a fault waits
# for time instead of for its event. Build first (scripts/test.sh or scripts/build.sh build).
# Stops at the first failing round.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
command -v stress-ng >/dev/null || bash scripts/setup.sh
[ -f build/CTestTestfile.cmake ] || { echo "soak-tests: build/ is not built; run scripts/build.sh build" >&2; exit 2; }

stress-ng --cpu 2 --quiet &
stress=$!
trap 'kill "$stress" 2>/dev/null; wait "$stress" 2>/dev/null || true' EXIT

for round in $(seq 1 "$rounds"); do
  echo "== soak round $round of $rounds (stress-ng --cpu 2 running)"
  start=$(date +%s)
  (cd build && ctest --output-on-failure --timeout 900 -j 2)
  echo "== round $round passed in $(( $(date +%s) - start )) s"
done
