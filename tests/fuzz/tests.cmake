# The fuzzer's own tests, for the fuzzing project (fuzz/): short,
# deterministic runs for ctest, every seed once, then a fixed number of
# mutations from an empty corpus (nothing is written into the source tree).
add_test(NAME fuzz_seed_corpus
         COMMAND polyfeas_fuzzer -runs=0 ${polyfeas_root}/fuzz/corpus)
add_test(NAME fuzz_short_run
         COMMAND polyfeas_fuzzer -seed=1 -runs=10000 -max_len=2048
                 -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/)
add_test(NAME fuzz_batch_short_run
         COMMAND polyfeas_batch_fuzzer -seed=1 -runs=3000 -max_len=1024
                 -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/)
