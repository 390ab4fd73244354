#!/usr/bin/env bash
# Builds the Debian package tarvessa_VERSION_ARCH.deb into build-package/ (or the folder given as
# first argument): an optimised build without tests or benchmarks, installed under /usr by CPack.
# Install it with: sudo apt-get install ./build-package/tarvessa_*.deb
# Further arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-package}
shift || true
bash scripts/setup.sh
# Warnings stay visible but do not fail the package: whoever builds it may use a newer compiler,
# with warnings this code was never checked against. Development and test builds keep -Werror.
bash scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=Release -DTARVESSA_WERROR=OFF -DTARVESSA_BUILD_TESTS=OFF \
  -DTARVESSA_BUILD_BENCHMARKS=OFF "$@"
rm -f "$dir"/tarvessa_*.deb
(cd "$dir" && cpack -G DEB)
ls "$dir"/tarvessa_*.deb
