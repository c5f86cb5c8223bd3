#!/usr/bin/env bash
# Every folder of code says what it holds and what it may use: each folder
# that holds sources or scripts has a README.md, and the README names what
# the folder uses or links. The folders of data an install copies whole
# (data/, the golden pages of the tests) are spoken for by the README above
# them, since a file more in them would be served or compared.
#
#   tests/readmes_test.sh SOURCE_DIR
set -uo pipefail
root=$1
cd "$root" || exit 2

# The folders to check, from git's list of files where there is one (so a
# build directory inside the tree never counts), else from the tree itself.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files -- '*.cpp' '*.h' '*.sh' '*.js' 'CMakeLists.txt')
else
  files=$(find . \( -name '.?*' -o -name 'build*' -o -name demo -o -name node_modules \) -prune \
               -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.sh' -o -name '*.js' \
               -o -name CMakeLists.txt \) -print | sed 's|^\./||')
fi
dirs=$(printf '%s\n' "$files" | xargs -r -n1 dirname | sort -u)

failed=0
checked=0
for d in $dirs; do
  case "$d" in
    .) ;;
    data|data/*|tests/golden|tests/golden/*|.*) continue ;;
  esac
  checked=$((checked + 1))
  if [ ! -f "$d/README.md" ]; then
    echo "FAIL: $d has no README.md"; failed=1
  elif ! grep -qiE '\b(use|uses|used|link|links)\b' "$d/README.md"; then
    echo "FAIL: $d/README.md does not say what the folder uses"; failed=1
  fi
done
if [ "$checked" -lt 20 ]; then
  echo "FAIL: only $checked folders found under $root"; failed=1
fi
[ -f data/README.md ] || { echo "FAIL: data has no README.md"; failed=1; }
[ "$failed" = 0 ] && echo "ok: $checked folders each say what they hold and use"
exit $failed
