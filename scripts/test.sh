#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: the whole suite on the normal build, the
# document and MIDI file readers' fuzz runs, then the concurrency and stress tests under
# ThreadSanitizer and under AddressSanitizer, and the real-time paths under Clang's
# RealtimeSanitizer. The benchmarks are built and run by scripts/bench.sh only.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh

# The style is part of the change: a file that differs from .clang-format fails the run first.
bash scripts/format.sh --check

bash scripts/build.sh build -DTARVESSA_BUILD_BENCHMARKS=OFF

# JACK servers that died without a clean exit leave their entries in jackd's shared table, which
# holds only eight; with no server running at all, nothing there is alive, so start afresh.
if ! pgrep -x jackd >/dev/null && ! pgrep -x jackdbus >/dev/null; then
  rm -rf /dev/shm/jack-shm-registry /dev/shm/jack-[0-9]* /dev/shm/jack_sem.* /dev/shm/jack_db-* /dev/shm/jack_*_[0-9]*_[0-9]* 2>/dev/null || true
fi
(cd build && ctest --output-on-failure --timeout 900 -j 2)
# A minute of fuzzing each reader, side by side, which the plain ctest above leaves out
# (scripts/fuzz.sh runs longer ones).
(cd build && ctest --output-on-failure -C fuzz -L fuzz -j 2)

for sanitizer in thread address; do
  dir=build-$sanitizer
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVESSA_WERROR=ON \
        -DTARVESSA_SANITIZER=$sanitizer -DTARVESSA_BUILD_GUI=OFF -DTARVESSA_BUILD_BENCHMARKS=OFF
  cmake --build "$dir" -j "$(nproc)" --target tv_sanitizer_tests
  # Libraries built without the sanitizer report hand-overs they make out of its sight.
  (cd "$dir" && TSAN_OPTIONS="suppressions=$root/tests/sanitizer/tsan.supp ${TSAN_OPTIONS:-}" \
     ctest --output-on-failure --timeout 900 -j 2 -L sanitizer)
done

# The real-time paths under Clang's RealtimeSanitizer: the allocation-counting tests, whose scopes
# and every TV_REALTIME function stop the program on an allocation, a lock or a blocking call.
dir=build-realtime
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVESSA_WERROR=ON \
      -DTARVESSA_SANITIZER=realtime -DTARVESSA_BUILD_GUI=OFF -DTARVESSA_BUILD_BENCHMARKS=OFF \
      -DCMAKE_C_COMPILER=clang-22 -DCMAKE_CXX_COMPILER=clang++-22
cmake --build "$dir" -j "$(nproc)" --target tv_realtime_tests
(cd "$dir" && ctest --output-on-failure --timeout 900 -j 2 -L realtime)
