#!/usr/bin/env bash
# Builds the log reader fuzzer with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it, seeded with tests/fuzz/corpus.
# New inputs go to build-fuzz/corpus, crashes to build-fuzz/crash-*; a crash
# input belongs in tests/fuzz/corpus once its fault is fixed, so that the
# test run replays it for good.
#   FUZZ_SECONDS=300 JOBS=4 scripts/fuzz-logs.sh [libFuzzer options]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh clang libclang-rt-14-dev
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DVISTREL_FUZZ=ON -DVISTREL_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "${JOBS:-4}" --target logs_fuzz
mkdir -p build-fuzz/corpus
exec build-fuzz/tests/fuzz/logs_fuzz build-fuzz/corpus tests/fuzz/corpus \
  -max_total_time="${FUZZ_SECONDS:-300}" -artifact_prefix=build-fuzz/ "$@"
