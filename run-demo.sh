#!/usr/bin/env bash
# Builds Vistrel and lays out a demo install directory, demo/, in this
# repository: the data directory with the language file "english" and the
# domain table "domains".
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD

bash scripts/setup.sh

JOBS=${JOBS:-$(nproc)}
cmake -S . -B build-release >/dev/null
cmake --build build-release -j "$JOBS"

install_dir=$root/demo
mkdir -p "$install_dir/data"
build-release/mklang "$install_dir/data" english data/lang/en/*.txt
build-release/mkdomains "$install_dir/data" data/domains.txt

echo
echo "Demo install directory: $install_dir"
