#!/usr/bin/env bash
# Fuzzes the document reader for longer than the test command's minute: SECONDS (default 600)
# from the sample documents plus whatever earlier runs added to build/tests/document/fuzz-corpus.
# A crash leaves its input as crash-* in the current folder and ends with a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
bash scripts/setup.sh
bash scripts/build.sh build
cmake --build build --target tv_document_fuzzer document_fuzz_seeds
corpus=build/tests/document/fuzz-corpus
mkdir -p "$corpus"
build/tests/document/document_fuzz_seeds "$corpus"
exec build/tests/document/document_reader_fuzzer -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=512 \
  -malloc_limit_mb=64 -timeout=10 -print_final_stats=1 "$corpus"
