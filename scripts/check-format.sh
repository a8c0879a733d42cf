#!/usr/bin/env bash
# Checks that C and C++ sources match the project's .clang-format, or formats them.
#   check-format.sh                 every tracked source file; exit 1 when one differs
#   check-format.sh FILE...         only these
#   check-format.sh --fix [FILE...] format them in place instead
# CLANG_FORMAT names the program (default: clang-format).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
fix=0
if [ "${1:-}" = --fix ]; then fix=1; shift; fi
clang_format="${CLANG_FORMAT:-clang-format}"
command -v "$clang_format" > /dev/null 2>&1 || { echo "check-format.sh: $clang_format is not installed (Debian: clang-format)" >&2; exit 2; }
cd "$SV7_ROOT"
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  mapfile -t files < <(git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
fi
[ ${#files[@]} -gt 0 ] || { echo "check-format.sh: no files"; exit 0; }
if [ "$fix" = 1 ]; then
  "$clang_format" -i --style=file "${files[@]}"
  echo "formatted ${#files[@]} files"
  exit 0
fi
# One run over all of them; each difference is reported as "FILE:LINE:COL: error: ...".
mapfile -t differ < <("$clang_format" --style=file --dry-run --Werror "${files[@]}" 2>&1 |
                      sed -nE 's/^(.+):[0-9]+:[0-9]+: error: .*/\1/p' | sort -u)
if [ ${#differ[@]} -gt 0 ]; then
  printf '  %s\n' "${differ[@]}"
  echo "${#differ[@]} of ${#files[@]} files differ from .clang-format (scripts/check-format.sh --fix formats them)"
  exit 1
fi
echo "all ${#files[@]} files match .clang-format"
