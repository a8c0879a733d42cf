#!/usr/bin/env bash
# Opens the simulator's HTML report of a run in headless Chromium and checks that it loads
# without a console message, that it shows one mark per happening the run printed and one
# lane per thread, and keeps a screenshot of it.
#   check-report.sh ZOROSVC_SIM CHROMIUM OUT_PREFIX [zorosvc-sim arguments...]
set -euo pipefail
sim=$1 chromium=$2 out=$3
shift 3
mkdir -p "$(dirname "$out")"
rm -rf "$out.profile"

"$sim" --level 53 --report "$out.html" "$@" > "$out.txt" || { echo "zorosvc-sim failed:"; tail -20 "$out.txt"; exit 1; }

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

if grep -E ':CONSOLE' "$out.chromium.log"; then echo "the page wrote to the console"; exit 1; fi
body=$(grep -oE '<body[^>]*>' "$out.dom" || true)
attr() { sed -nE "s/.*data-$1=\"([^\"]*)\".*/\1/p" <<< "$body"; }
[ "$(attr ready)" = 1 ] || { echo "the page did not finish loading: $body"; exit 1; }
[ "$(attr errors)" = 0 ] || { echo "the page raised errors: $body"; exit 1; }
[ "$(attr marks)" = "$marks" ] || { echo "the page has $(attr marks) marks, the run printed $marks happenings"; exit 1; }
[ "$(attr drawn)" = "$marks" ] || { echo "the whole run's view drew $(attr drawn) of $marks marks"; exit 1; }
[ "$(attr lanes)" = "$lanes" ] || { echo "the page has $(attr lanes) lanes, the run had $lanes threads"; exit 1; }
[ -s "$out.png" ] || { echo "no screenshot"; exit 1; }
rm -rf "$out.profile"
echo "report: $marks marks on $lanes lanes, screenshot $out.png"
