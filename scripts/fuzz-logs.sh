#!/usr/bin/env bash
# The log reader fuzzer: scripts/fuzz.sh logs.
#   FUZZ_SECONDS=300 JOBS=4 scripts/fuzz-logs.sh [libFuzzer options]
exec "$(dirname "$0")/fuzz.sh" logs "$@"
