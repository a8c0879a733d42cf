#!/usr/bin/env bash
# Opens the simulator's HTML report of a run in headless Chromium and checks that it loads
# without a console message, that it shows one mark per happening the run printed, each in a
# place of its own, and one lane per thread, and keeps a screenshot of it.
#   check-report.sh ZOROSVC_SIM CHROMIUM OUT_PREFIX [zorosvc-sim arguments...]
# From the environment: SV7_REPORT_EXIT the run's exit status (default 0), SV7_REPORT_FAILED
# how many expectations fail (they must come first, and SV7_REPORT_FAIL_MARKS of them be
# marked on the lanes), SV7_REPORT_MIN_FLOWS the fewest arrows between threads.
set -euo pipefail
sim=$1 chromium=$2 out=$3
shift 3
mkdir -p "$(dirname "$out")"
rm -rf "$out.profile"

status=0
"$sim" --level 53 --startup --report "$out.html" "$@" > "$out.txt" || status=$?
[ "$status" = "${SV7_REPORT_EXIT:-0}" ] || { echo "zorosvc-sim exited $status:"; tail -20 "$out.txt"; exit 1; }

# What the run printed: one line per happening, "   12.345s  thread    [kind] ...".
timeline='^ *[0-9]+\.[0-9]{3}s  '
marks=$(grep -cE "$timeline" "$out.txt" || true)
lanes=$(grep -E "$timeline" "$out.txt" | awk '{print $2}' | sort -u | wc -l)
[ "$marks" -gt 0 ] || { echo "the run printed no happening"; exit 1; }

# Root runs Chromium without its sandbox; nothing here leaves the machine (a local file, no network).
flags=(--headless --no-sandbox --disable-gpu --no-first-run --disable-extensions --hide-scrollbars
       --user-data-dir="$out.profile" --window-size=1400,900 --virtual-time-budget=20000)
"$chromium" "${flags[@]}" --enable-logging=stderr --v=0 --dump-dom "file://$out.html" > "$out.dom" 2> "$out.chromium.log"
"$chromium" "${flags[@]}" --screenshot="$out.png" "file://$out.html" > /dev/null 2>&1
# The page points at, clicks, zooms and pans itself, and follows an expectation's link.
"$chromium" "${flags[@]}" --enable-logging=stderr --v=0 --dump-dom "file://$out.html#selftest" > "$out.selftest.dom" \
  2>> "$out.chromium.log"

if grep -E ':CONSOLE' "$out.chromium.log"; then echo "the page wrote to the console"; exit 1; fi
body=$(grep -oE '<body[^>]*>' "$out.dom" || true)
attr() { sed -nE "s/.*data-$1=\"([^\"]*)\".*/\1/p" <<< "$body"; }
[ "$(attr ready)" = 1 ] || { echo "the page did not finish loading: $body"; exit 1; }
[ "$(attr errors)" = 0 ] || { echo "the page raised errors: $body"; exit 1; }
[ "$(attr marks)" = "$marks" ] || { echo "the page has $(attr marks) marks, the run printed $marks happenings"; exit 1; }
[ "$(attr drawn)" = "$marks" ] || { echo "the whole run's view drew $(attr drawn) of $marks marks"; exit 1; }
[ "$(attr lanes)" = "$lanes" ] || { echo "the page has $(attr lanes) lanes, the run had $lanes threads"; exit 1; }
[ "$(attr places)" = "$marks" ] || { echo "$marks happenings share $(attr places) places"; exit 1; }
[ "$(attr flows)" -ge "${SV7_REPORT_MIN_FLOWS:-0}" ] || { echo "$(attr flows) arrows, at least ${SV7_REPORT_MIN_FLOWS} expected"; exit 1; }
[ "$(attr flows-drawn)" = "$(attr flows)" ] || { echo "the whole run's view drew $(attr flows-drawn) of $(attr flows) arrows"; exit 1; }
failed=${SV7_REPORT_FAILED:-0}
[ "$(attr failed)" = "$failed" ] || { echo "the page has $(attr failed) failing expectations, expected $failed"; exit 1; }
if [ "$failed" -gt 0 ]; then
  [ "$(attr first-outcome)" = FAIL ] || { echo "the first expectation listed is '$(attr first-outcome)', not a failing one"; exit 1; }
  [ "$(attr fail-marks)" = "${SV7_REPORT_FAIL_MARKS:-0}" ] || { echo "$(attr fail-marks) failing expectations marked on the lanes"; exit 1; }
fi
[ -s "$out.png" ] || { echo "no screenshot"; exit 1; }
selftest=$(grep -oE 'data-selftest="[^"]*"' "$out.selftest.dom" || true)
case "$selftest" in
  'data-selftest="ok ok ok ok ok"'|'data-selftest="ok ok ok ok"') ;;  # the last: no expectation has a moment
  *) echo "hover, click, zoom, pan, link: $selftest"; exit 1 ;;
esac
rm -rf "$out.profile"
echo "report: $marks marks on $lanes lanes, $(attr flows) arrows, $failed failing, screenshot $out.png"
