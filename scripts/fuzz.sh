#!/usr/bin/env bash
# Builds one fuzz target with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it, seeded with its corpus:
#   logs      the log readers       tests/fuzz/corpus
#   cgi       the request reader    tests/fuzz/corpus-cgi
#   settings  the settings reader   tests/fuzz/corpus-settings
# New inputs go to build-fuzz/corpus-TARGET, crashes to build-fuzz/crash-*;
# a crash input belongs in the target's corpus once its fault is fixed, so
# that the test run replays it for good.
#   FUZZ_SECONDS=300 JOBS=4 scripts/fuzz.sh TARGET [libFuzzer options]
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh logs|cgi|settings [libFuzzer options]}
shift
case $target in
  logs) seeds=tests/fuzz/corpus ;;
  cgi|settings) seeds=tests/fuzz/corpus-$target ;;
  *) echo "unknown fuzz target: $target" >&2; exit 2 ;;
esac
bash scripts/setup.sh clang libclang-rt-14-dev
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DVISTREL_FUZZ=ON -DVISTREL_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "${JOBS:-4}" --target "${target}_fuzz"
mkdir -p "build-fuzz/corpus-$target"
exec "build-fuzz/tests/fuzz/${target}_fuzz" "build-fuzz/corpus-$target" "$seeds" \
  -max_total_time="${FUZZ_SECONDS:-300}" -artifact_prefix=build-fuzz/ "$@"
