#!/usr/bin/env bash
# Runs a Windows executable under 64-bit Wine, in the build tree's own prefix
# (<build>/wineprefix, next to bin/), created on first use. Wine's own output is silenced.
#   wine-emulator.sh path/to/program.exe [arguments...]
set -euo pipefail

exe="$1"
shift
build_dir="$(cd "$(dirname "$exe")/.." && pwd)"
export WINEPREFIX="${SV7_WINEPREFIX:-$build_dir/wineprefix}"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs, no desktop integration, no display needed.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64 || command -v wine)"
export WINELOADER="$wine"

wineserver="$(dirname "$wine")/wineserver"
[ -x "$wineserver" ] || wineserver=wineserver

# The prefix's wineserver, started here with no standard streams of ours: one that a Wine
# program starts by itself inherits the program's output, and whoever reads that output (ctest)
# then waits for the server to end. It stays for a few seconds after its last client, so that
# the next program finds it (when one runs already, this is a no-op).
mkdir -p "$WINEPREFIX"
"$wineserver" -p5 </dev/null >/dev/null 2>&1 || true

ready="$WINEPREFIX/.sv7-ready"
if [ ! -f "$ready" ]; then
  # Several tests may start at once: one of them initialises the prefix, the others wait.
  (
    flock 9
    if [ ! -f "$ready" ]; then
      "$wine" wineboot --init >/dev/null 2>&1
      touch "$ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi

# A program that ends with a failure before printing anything never ran its own code (every
# test program prints its banner first): Wine itself could not start it, which happens now and
# then when many programs start against one wineserver at once. Such a start is tried again, at
# most twice, and said on standard error; a program that printed something keeps its result.
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
for try in 1 2 3; do
  set +e
  "$wine" "$exe" "$@" 2>&1 | tee "$out"
  status=${PIPESTATUS[0]}
  set -e
  if [ "$status" = 0 ] || [ -s "$out" ]; then exit "$status"; fi
  echo "wine-emulator: $(basename "$exe") ended with exit code $status without printing anything (try $try of 3)" >&2
done
exit "$status"
