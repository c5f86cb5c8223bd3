#!/usr/bin/env bash
# Installs the browser tests' node modules (playwright-core, which drives
# the system's chromium and never downloads a browser of its own) with
# npm ci into a directory that holds copies of package.json and
# package-lock.json. Nothing is done while the installed modules match the
# lock file. An unreachable registry fails within a few minutes, with a
# message saying so.
#
#   tests/browser/install-modules.sh DIR
set -euo pipefail
dir=$1
cd "$dir"
stamp=node_modules/.installed-lock.json
if [ -d node_modules/playwright-core ] && cmp -s package-lock.json "$stamp"; then
  echo "browser test modules are up to date in $dir"
  exit 0
fi
if ! command -v npm >/dev/null; then
  echo "npm is missing: scripts/setup.sh installs it" >&2
  exit 1
fi
status=0
timeout 240 npm ci --no-audit --no-fund --ignore-scripts --loglevel=error \
  --fetch-timeout=30000 --fetch-retries=1 --fetch-retry-maxtimeout=10000 || status=$?
if [ "$status" != 0 ]; then
  if [ "$status" = 124 ]; then echo "npm ci took longer than 240 s and was stopped" >&2; fi
  echo "npm ci failed (status $status): the browser tests need playwright-core from the npm registry" >&2
  exit 1
fi
cp package-lock.json "$stamp"
echo "browser test modules installed in $dir"
