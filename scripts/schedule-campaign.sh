#!/usr/bin/env bash
# A long campaign of the world's seeded preemption: every scenario under SEEDS seeds and
# the module tests under MODULE_SEEDS seeds, on a build that exists (dev by default).
#   schedule-campaign.sh [PRESET] [SEEDS] [MODULE_SEEDS]     e.g. schedule-campaign.sh asan 1000 50
# JOBS=N runs N at a time (default: every core).
# Prints each failing seed with the end of its run, then one line per scenario; exit 1 on
# any failure. Re-run one with: zorosvc-sim --seed N FILE, or SV7_SEED=N module_tests.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
preset=${1:-dev}
seeds=${2:-1000}
module_seeds=${3:-50}
bin="$SV7_ROOT/build/$preset/bin"
[ -x "$bin/zorosvc-sim" ] || { echo "no build in build/$preset: cmake --preset $preset && cmake --build --preset $preset" >&2; exit 2; }
jobs=${JOBS:-$(sv7_jobs)}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
start=$(date +%s)

# Each scenario's seeds in chunks, run side by side.
chunk=$(( (seeds + jobs - 1) / jobs ))
[ "$chunk" -lt 50 ] && chunk=50
tasks=()
for file in "$SV7_ROOT"/scenarios/*.yaml "$SV7_ROOT"/scenarios/*.json; do
  [ -f "$file" ] || continue
  for ((first = 1; first <= seeds; first += chunk)); do
    count=$(( seeds - first + 1 < chunk ? seeds - first + 1 : chunk ))
    tasks+=("scenario $file $first $count")
  done
done
for ((s = 1; s <= module_seeds; s++)); do tasks+=("module - $s 1"); done

run_task() {
  local kind=$1 file=$2 first=$3 count=$4 bin=$5 out=$6
  if [ "$kind" = scenario ]; then
    local name
    name=$(basename "$file")
    "$bin/zorosvc-sim" --quiet --seed "$first" --schedules "$count" "$file" >"$out/$name.$first" 2>&1
    echo $? >"$out/$name.$first.rc"
  else
    SV7_SEED=$first "$bin/module_tests" --gtest_brief=1 >"$out/module.$first" 2>&1
    echo $? >"$out/module.$first.rc"
  fi
}
export -f run_task
printf '%s\n' "${tasks[@]}" | xargs -P "$jobs" -L 1 bash -c 'run_task "$@" '"$bin $out" _

failed=0
for file in "$SV7_ROOT"/scenarios/*.yaml "$SV7_ROOT"/scenarios/*.json; do
  [ -f "$file" ] || continue
  name=$(basename "$file")
  bad=$(cat "$out/$name".*[0-9] | grep -c '^seed [0-9]*: FAIL' || true)
  [ "$bad" -gt 0 ] && { grep -h -A25 '^seed [0-9]*: FAIL' "$out/$name".*[0-9]; failed=1; }
  if grep -qv '^[01]$' "$out/$name".*.rc; then
    echo "scenario $name: a run of seeds could not be made:"; grep -h 'zorosvc-sim:' "$out/$name".*[0-9]; failed=1
  fi
  echo "scenario $name: $seeds seeds, $bad failed"
done
bad_module=0
for ((s = 1; s <= module_seeds; s++)); do
  if [ "$(cat "$out/module.$s.rc")" != 0 ]; then
    bad_module=$((bad_module + 1))
    echo "module tests, seed $s: FAIL"
    grep -E '^\[  FAILED  \]|deadlock|ERROR|Sanitizer' "$out/module.$s" | head -20
    failed=1
  fi
done
echo "module tests: $module_seeds seeds, $bad_module failed"
echo "campaign ($preset): $(( $(date +%s) - start )) s"
exit $failed
