#!/usr/bin/env bash
# Runs zorosvc-winrun.exe (or another Windows program) under Wine as wine-emulator.sh does,
# in the same prefix, but with its output going to a file that is printed afterwards: Wine's
# own helper processes (started with the program's output) then hold no pipe of the caller's,
# so the call returns as the program ends instead of when the prefix's server goes away.
#   winrun.sh path/to/program.exe [arguments...]
set -euo pipefail

exe="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build_dir="$(cd "$(dirname "$exe")/.." && pwd)"
export WINEPREFIX="${SV7_WINEPREFIX:-$build_dir/wineprefix}"
# A prefix made and its server started by the usual script (a no-op when both are there).
if [ ! -f "$WINEPREFIX/.sv7-ready" ]; then
  "$here/wine-emulator.sh" "$exe" >/dev/null 2>&1 || true
fi
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64 || command -v wine)"
export WINELOADER="$wine"
wineserver="$(dirname "$wine")/wineserver"
[ -x "$wineserver" ] || wineserver=wineserver
"$wineserver" -p5 </dev/null >/dev/null 2>&1 || true

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
shift
set +e
"$wine" "$exe" "$@" </dev/null >"$log" 2>&1
status=$?
set -e
cat "$log"
exit "$status"
