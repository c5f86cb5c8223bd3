#!/usr/bin/env bash
# Builds everything and runs every test twice: in an optimised build and in
# an AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
JOBS=${JOBS:-$(nproc)}
for variant in release asan; do
  dir=build-$variant
  extra=()
  if [ $variant = asan ]; then extra=(-DVISTREL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug); fi
  cmake -S . -B $dir "${extra[@]}" >/dev/null
  cmake --build $dir -j "$JOBS"
  echo "== tests ($variant) =="
  (cd $dir && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$JOBS")
done
