#!/usr/bin/env bash
# Only the programs write on standard output: library code builds an answer
# (cgi/answer.h) or writes to the stream or file it is given, so that a
# request has one place where its bytes leave the process. Checked twice:
# in the sources of the library's folders (everything but programs, tests,
# tools and benchmarks), and in the built library archives, which must not
# call the standard output's writers at all (a call the compiler made of a
# formatted write counts too).
#
#   tests/library_output_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1
build=$2
failed=0

cd "$src" || exit 2
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files -- '*.cpp' '*.h')
else
  files=$(find . \( -name '.?*' -o -name 'build*' -o -name demo -o -name node_modules \) -prune \
               -o -type f \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||')
fi
library=$(printf '%s\n' "$files" | grep -vE '^(programs|tests|tools|bench)/')
[ -n "$library" ] || { echo "FAIL: no library sources under $src"; exit 1; }

# The writers of standard output, and standard output named anywhere but
# in the flush before a fork (so that nothing buffered is written twice).
writes='std::w?cout\b|(^|[^[:alnum:]_.>])(std::)?(printf|vprintf|puts|putchar)[[:space:]]*\('
named='\bstdout\b'
# Comment lines may name them.
hits=$(printf '%s\n' "$library" | xargs grep -nE "$writes|$named" /dev/null |
       grep -vE '^[^:]+:[0-9]+:[[:space:]]*(//|\*)' | grep -vE 'fflush\(stdout\);')
if [ -n "$hits" ]; then
  printf 'FAIL: library code writes on standard output:\n%s\n' "$hits"
  failed=1
fi

archives=$(ls "$build"/libvs_*.a 2>/dev/null | grep -v '/libvs_programs\.a$')
[ -n "$archives" ] || { echo "FAIL: no library archives in $build"; exit 1; }
for a in $archives; do
  calls=$(nm -A -u "$a" 2>/dev/null |
          grep -E ' U (_ZSt4cout|_ZSt5wcout|printf|vprintf|puts|putchar|putchar_unlocked|__printf_chk|__vprintf_chk)$')
  if [ -n "$calls" ]; then
    printf 'FAIL: %s calls a writer of standard output:\n%s\n' "$(basename "$a")" "$calls"
    failed=1
  fi
done

[ "$failed" = 0 ] && echo "ok: $(printf '%s\n' "$library" | wc -l) library sources and $(printf '%s\n' "$archives" | wc -l) archives leave standard output to the programs"
exit $failed
