#!/usr/bin/env bash
# Installs the free log analyzers that the ingest benchmark measures the
# engine stand-in against (Debian's webalizer and analog), when missing.
set -euo pipefail
missing=()
for p in webalizer analog; do
  command -v "$p" >/dev/null || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get install -y "${missing[@]}"
