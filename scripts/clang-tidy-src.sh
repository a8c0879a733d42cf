#!/usr/bin/env bash
# clang-tidy on the module's sources (src/) with the checks .clang-tidy enables, over the
# compile commands of a build directory; any finding fails.
#   clang-tidy-src.sh BUILD_DIR [JOBS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$1"
jobs="${2:-4}"
tidy=$(command -v run-clang-tidy || command -v run-clang-tidy-14)
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$tidy" -p "$build" -j "$jobs" -quiet "$root/src/" >"$out" 2>&1 || true
# The tool's own status does not count findings: the findings are what it printed.
if grep -E "(warning|error):" "$out"; then
  echo "clang-tidy: findings in src/" >&2
  exit 1
fi
echo "clang-tidy: src/ clean"
