#!/usr/bin/env bash
# Makes the README's picture of the HTML report: the default scenario's run, its page
# opened in headless Chromium, saved as docs/zorosvc-sim-report.png.
#   report-screenshot.sh [OUT.png] [zorosvc-sim arguments...]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
sv7_ensure_packages "${SV7_BROWSER_PACKAGES[@]}"
out="${1:-$SV7_ROOT/docs/zorosvc-sim-report.png}"
[ $# -gt 0 ] && shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$SV7_ROOT/scripts/run-sim.sh" --quiet --report "$work/run.html" "$@" > "$work/run.txt" || {
  status=$?
  # A failing expectation still draws a page; anything else is a failed run.
  [ "$status" = 1 ] || { cat "$work/run.txt"; exit "$status"; }
}
# Root runs Chromium without its sandbox; the page is a local file and needs no network.
chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-extensions --hide-scrollbars \
  --user-data-dir="$work/profile" --window-size=1400,720 --virtual-time-budget=20000 \
  --screenshot="$out" "file://$work/run.html" > "$work/chromium.log" 2>&1
[ -s "$out" ] || { echo "report-screenshot.sh: no screenshot; Chromium said:"; cat "$work/chromium.log"; exit 1; }
echo "report-screenshot.sh: $out"
