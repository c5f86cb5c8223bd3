#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need,
# but only those that are missing, so a prepared machine is left alone.
set -euo pipefail
PKGS=(g++ cmake make pkg-config liblmdb-dev lmdb-utils zlib1g-dev libgtest-dev libgmock-dev
      libbenchmark-dev libsqlite3-dev libcrypt-dev nettle-dev lighttpd curl nodejs chromium python3
      libreoffice-writer-nogui)
# Debian ships npm on its own; a Node.js that bundles it conflicts with that
# package, so it is only asked for when there is no npm at all.
if ! command -v npm >/dev/null 2>&1; then PKGS+=(npm); fi
PKGS+=("$@")
missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
