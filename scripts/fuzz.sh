#!/usr/bin/env bash
# Fuzzes the document reader and the MIDI file reader side by side for longer than the test
# command's minute: SECONDS (default 600) each, from their sample files plus whatever earlier runs
# added to build/tests/app/document/fuzz-corpus and build/tests/app/render/fuzz-corpus. A crash leaves its
# input as document-crash-* or midi-file-crash-* in the project folder and ends with a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
bash scripts/setup.sh
bash scripts/build.sh build
cmake --build build --target tv_document_fuzzer document_fuzz_seeds tv_midi_file_fuzzer midi_file_fuzz_seeds

# fuzz NAME FOLDER FUZZER SEEDS
fuzz() {
  local corpus=build/tests/app/$2/fuzz-corpus
  mkdir -p "$corpus"
  "build/tests/app/$2/$4" "$corpus"
  "build/tests/app/$2/$3" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=512 -malloc_limit_mb=64 \
    -timeout=10 -print_final_stats=1 -artifact_prefix="$1-" "$corpus"
}

fuzz document document document_reader_fuzzer document_fuzz_seeds &
documents=$!
fuzz midi-file render midi_file_reader_fuzzer midi_file_fuzz_seeds &
midi=$!
status=0
wait "$documents" || status=1
wait "$midi" || status=1
exit "$status"
