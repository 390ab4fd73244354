# A reader under libFuzzer. The fuzzer needs clang (the build itself uses g++), so the target is
# compiled by a command of its own from the reader's sources; the test writes the seeds program's
# sample files as the starting corpus and fuzzes for a bounded time.
#
# A minute of fuzzing is more than the normal suite should wait for: the run is under the
# configuration and label "fuzz", which scripts/test.sh runs (ctest -C fuzz -L fuzz) and a plain
# ctest leaves out; scripts/fuzz.sh fuzzes for as long as it is told.
#
#   tarvessa_fuzz_test(PREFIX READER SEEDS seeds_target SOURCES file... DEPENDS header...)
# builds READER_fuzzer (target tv_PREFIX_fuzzer) and the tests PREFIX_fuzz_corpus,
# PREFIX_fuzz_seeds and READER_fuzz, on the corpus folder fuzz-corpus of the current binary folder.
find_program(TARVESSA_FUZZ_CXX NAMES clang++-14 clang++)

function(tarvessa_fuzz_test prefix reader)
  cmake_parse_arguments(FUZZ "" "SEEDS" "SOURCES;DEPENDS" ${ARGN})
  set(fuzzer ${CMAKE_CURRENT_BINARY_DIR}/${reader}_fuzzer)
  add_custom_command(
    OUTPUT ${fuzzer}
    COMMAND ${TARVESSA_FUZZ_CXX} -std=c++20 -O1 -g -Wall -Wextra -Werror
            -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
            -I${PROJECT_SOURCE_DIR} ${FUZZ_SOURCES} -o ${fuzzer}
    DEPENDS ${FUZZ_SOURCES} ${FUZZ_DEPENDS} ${PROJECT_SOURCE_DIR}/tests/support/FuzzAllocations.h
    COMMENT "Building the ${reader} fuzz target with clang"
    VERBATIM)
  add_custom_target(tv_${prefix}_fuzzer ALL DEPENDS ${fuzzer})

  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/fuzz-corpus)
  add_test(NAME ${prefix}_fuzz_corpus COMMAND ${CMAKE_COMMAND} -E make_directory ${corpus})
  add_test(NAME ${prefix}_fuzz_seeds COMMAND ${FUZZ_SEEDS} ${corpus})
  add_test(NAME ${reader}_fuzz CONFIGURATIONS fuzz
           COMMAND ${fuzzer} -max_total_time=60 -max_len=4096 -rss_limit_mb=512 -malloc_limit_mb=64
                   -timeout=10 -print_final_stats=1 ${corpus})
  set_tests_properties(${prefix}_fuzz_corpus PROPERTIES FIXTURES_SETUP ${prefix}_fuzz_dir)
  set_tests_properties(${prefix}_fuzz_seeds PROPERTIES FIXTURES_SETUP ${prefix}_fuzz_seeded
                       FIXTURES_REQUIRED ${prefix}_fuzz_dir)
  set_tests_properties(${reader}_fuzz PROPERTIES FIXTURES_REQUIRED ${prefix}_fuzz_seeded TIMEOUT 180
                       LABELS fuzz)
endfunction()
