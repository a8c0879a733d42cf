#!/usr/bin/env bash
# The mutation check of our own suite: each one-line breakage of scripts/mutations.txt is
# applied to src/ in a scratch copy of the tree, one at a time; the debug build is rebuilt
# (incrementally) and the unit, module and scenario tests run until the first failure. The
# report names, for each breakage, the test that caught it first, or "UNCAUGHT".
#
#   scripts/mutation-check.sh [--scratch DIR] [-j N] [--list FILE] [--only TEXT]...
#
#   --scratch DIR  where the copy and its build live (kept between runs, so that a second run
#                  rebuilds only what changed); default ${TMPDIR:-/tmp}/sv7-mutation
#   -j N           build and test jobs (default 6)
#   --list FILE    the breakages (default scripts/mutations.txt)
#   --only TEXT    only the breakages whose line holds TEXT (a subsystem, a file); repeatable
#
# Long (a build and a test run per breakage): run on demand, not in CI. The copy's build is
# the dev preset without clang-tidy, a lint that no breakage needs and that would triple each
# rebuild. Exit status: 0 when every breakage was caught, 1 when one was not (or was stale or
# did not build), 2 when the check could not run.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
scratch="${TMPDIR:-/tmp}/sv7-mutation"
jobs=6
list="$root/scripts/mutations.txt"
only=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --scratch) scratch="$2"; shift 2 ;;
    -j) jobs="$2"; shift 2 ;;
    --list) list="$2"; shift 2 ;;
    --only) only+=("$2"); shift 2 ;;
    -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
    *) echo "mutation-check.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
[ -f "$list" ] || { echo "mutation-check.sh: no list $list" >&2; exit 2; }
command -v python3 >/dev/null || { echo "mutation-check.sh: python3 is needed" >&2; exit 2; }

tree="$scratch/tree"
build="$tree/build/dev"
logs="$scratch/logs"
report="$scratch/report.txt"
mkdir -p "$tree" "$logs" || exit 2
# Read from a copy: the list may be edited while a long run goes on.
cp "$list" "$scratch/mutations.txt" || exit 2
list="$scratch/mutations.txt"

# The copy keeps the files' times, so an unchanged file is not rebuilt.
echo "copying the tree to $tree"
(cd "$root" && tar --exclude=./build --exclude=./.git -cf - .) | (cd "$tree" && tar xf -) || exit 2
# The files the breakages touch get a new time: an interrupted run may have left objects
# built from a broken copy that are newer than the original's time.
grep -v '^#' "$list" | cut -f2 | sort -u | while read -r f; do
  [ -n "$f" ] && [ -f "$tree/$f" ] && touch "$tree/$f"
done

if [ ! -f "$build/CMakeCache.txt" ]; then
  (cd "$tree" && cmake --preset dev -DSV7_CLANG_TIDY=OFF > "$logs/configure.log" 2>&1) ||
    { echo "configure failed: $logs/configure.log" >&2; exit 2; }
fi

run_build() { cmake --build "$build" -j "$jobs" < /dev/null > "$1" 2>&1; }
# Prints the first test that did not pass, or nothing.
run_tests() {
  (cd "$build" && ctest -L 'unit|module|scenario' -LE seeded -j "$jobs" --stop-on-failure --timeout 120 \
    < /dev/null > "$1" 2>&1)
  grep -E 'Test +#[0-9]+: ' "$1" | grep -vE ' Passed |Skipped|Not Run' | head -n 1 |
    sed -E 's/.*Test +#[0-9]+: ([^ ]+).*/\1/'
}

echo "building and testing the unbroken tree"
run_build "$logs/build-baseline.log" || { echo "the unbroken tree does not build: $logs/build-baseline.log" >&2; exit 2; }
first=$(run_tests "$logs/test-baseline.log")
if [ -n "$first" ]; then
  echo "the unbroken tree fails $first: $logs/test-baseline.log" >&2
  exit 2
fi

# Applies one breakage: the first line of FILE holding TEXT gets it replaced once. Exit 3
# when no line holds it.
apply() {
  python3 - "$1" "$2" "$3" <<'PY'
import sys
path, text, replacement = sys.argv[1:]
with open(path, encoding="utf-8") as f:
    lines = f.read().split("\n")
for i, line in enumerate(lines):
    if text in line:
        lines[i] = line.replace(text, replacement, 1)
        print(i + 1)
        break
else:
    sys.exit(3)
with open(path, "w", encoding="utf-8") as f:
    f.write("\n".join(lines))
PY
}

: > "$report"
declare -A total=() caught=()
n=0
failed=0
trap 'echo "interrupted: restoring"; [ -n "${current:-}" ] && cp "$root/$current" "$tree/$current"; exit 2' INT TERM
while IFS=$'\t' read -r -u 3 subsystem file text replacement; do
  [[ -z "$subsystem" || "$subsystem" == \#* ]] && continue
  line="$subsystem	$file	$text	$replacement"
  if [ ${#only[@]} -gt 0 ]; then
    keep=0
    for o in "${only[@]}"; do [[ "$line" == *"$o"* ]] && keep=1; done
    [ $keep -eq 1 ] || continue
  fi
  n=$((n + 1))
  total[$subsystem]=$(( ${total[$subsystem]:-0} + 1 ))
  current="$file"
  where="$file"
  if at=$(apply "$tree/$file" "$text" "$replacement"); then
    where="$file:$at"
    if run_build "$logs/build-$n.log"; then
      first=$(run_tests "$logs/test-$n.log")
      if [ -n "$first" ]; then
        outcome="caught by $first"
        caught[$subsystem]=$(( ${caught[$subsystem]:-0} + 1 ))
      else
        outcome="UNCAUGHT"
        failed=1
      fi
    else
      outcome="DOES NOT BUILD ($logs/build-$n.log)"
      failed=1
    fi
  else
    outcome="STALE (text not found)"
    failed=1
  fi
  # Back to the original, with a new time so that the next build takes it again.
  cp "$root/$file" "$tree/$file"
  touch "$tree/$file"
  current=""
  printf '%3d %-13s %-45s %s\n    %s -> %s\n' "$n" "$subsystem" "$where" "$outcome" "$text" "$replacement" |
    tee -a "$report"
done 3< "$list"

{
  echo
  echo "caught per subsystem:"
  for s in $(printf '%s\n' "${!total[@]}" | sort); do
    printf '  %-13s %d of %d\n' "$s" "${caught[$s]:-0}" "${total[$s]}"
  done
} | tee -a "$report"
echo "report: $report"
# Leave the copy's build matching the tree.
run_build "$logs/build-restore.log" || true
exit $failed
