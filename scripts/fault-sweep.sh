#!/usr/bin/env bash
# The fault sweep over many scenarios: each scenario's sweep is written to OUT/NAME.txt, and
# the runs of all of them are added up by mode and class at the end.
#
#   scripts/fault-sweep.sh [--preset asan] [--out DIR] [SCENARIO...] [-- SWEEP-ARGS...]
#
# Without scenarios: every scenario of scenarios/. SWEEP-ARGS go to each sweep (-j 8,
# --sample 40, --time-limit 60). Exit status: 2 when a sweep could not run, else 0.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
preset=asan
out=""
scenarios=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --preset) preset="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --) shift; break ;;
    *) scenarios+=("$1"); shift ;;
  esac
done
exe="$root/build/$preset/bin/zorosvc-sim"
if [[ ! -x "$exe" ]]; then
  echo "fault-sweep.sh: no $exe; build the $preset preset first" >&2
  exit 2
fi
[[ -n "$out" ]] || out="$root/build/$preset/fault-sweep"
mkdir -p "$out"
if [[ ${#scenarios[@]} -eq 0 ]]; then
  scenarios=("$root"/scenarios/*.yaml "$root"/scenarios/*.json)
fi

status=0
for file in "${scenarios[@]}"; do
  name="$(basename "${file%.*}")"
  "$exe" --fault-sweep "$file" "$@" > "$out/$name.txt" 2>&1
  rc=$?
  echo "$name: $(tail -n 2 "$out/$name.txt" | head -n 1) (exit $rc)"
  [[ $rc -eq 2 ]] && status=2
done

# Every sweep's table has the same rows and columns: add them up.
echo
awk '
  /^mode +clean/ { intable = 1; if (!header) header = $0; next }
  intable && NF == 0 { intable = 0; next }
  intable {
    if (!($1 in seen)) { seen[$1] = 1; order[++rows] = $1 }
    for (i = 2; i <= NF; ++i) sum[$1, i] += $i
    if (NF > cols) cols = NF
  }
  END {
    print header
    for (r = 1; r <= rows; ++r) {
      line = sprintf("%-16s", order[r])
      for (i = 2; i <= cols; ++i) line = line sprintf(i < cols ? "%-9d" : "%d", sum[order[r], i])
      print line
    }
  }' "$out"/*.txt

# The causes of every sweep together: how many runs, in which scenarios, by which functions.
echo
echo "by cause, over every scenario:"
awk '
  FNR == 1 { name = FILENAME; sub(/.*\//, "", name); sub(/\.txt$/, "", name); incause = 0 }
  /^by cause:/ { incause = 1; next }
  incause && NF == 0 { incause = 0; next }
  incause && /^  [a-z]+: / {
    cause = $0; sub(/^  /, "", cause)
    n = cause; sub(/.*\(/, "", n); sub(/ runs?\)$/, "", n)
    sub(/  \([0-9]+ runs?\)$/, "", cause)
    runs[cause] += n
    if (!((cause, name) in inscen)) { inscen[cause, name] = 1; scen[cause] = scen[cause] (scen[cause] == "" ? "" : ", ") name }
    next
  }
  incause && /^      / {
    line = $0; gsub(/^ +|,? *$/, "", line)
    k = split(line, items, /, /)
    for (i = 1; i <= k; ++i) {
      f = items[i]; sub(/^[a-z-]+@[0-9]+s:/, "", f)
      if (!((cause, f) in infn)) { infn[cause, f] = 1; fns[cause] = fns[cause] (fns[cause] == "" ? "" : ", ") f }
    }
  }
  END {
    for (c in runs) printf "%d\t%s\t%s\t%s\n", runs[c], c, scen[c], fns[c]
  }' "$out"/*.txt | sort -t $'\t' -k1,1nr | awk -F '\t' '{
    printf "  %s  (%d runs)\n      scenarios: %s\n      functions: %s\n", $2, $1, $3, $4 }'
exit $status
