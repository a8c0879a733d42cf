#!/usr/bin/env bash
# Builds Sv7ZOroS.dll and its tests with mingw-w64 and runs the tests under Wine, in a Wine
# prefix of the build tree's own (build/windows/wineprefix; never the user's ~/.wine).
#   windows-tests.sh            configure, build, test
#   windows-tests.sh --clean    the same from an empty build tree
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
sv7_ensure_packages "${SV7_BASE_PACKAGES[@]}" "${SV7_WINDOWS_PACKAGES[@]}"

cd "$SV7_ROOT"
build_dir="$SV7_ROOT/build/windows"
if [ "${1:-}" = "--clean" ]; then rm -rf "$build_dir"; fi

# tests/win32/wine-emulator.sh runs every Windows program (test discovery and ctest) in
# this prefix and initialises it on first use.
export SV7_WINEPREFIX="$build_dir/wineprefix"
jobs=$(sv7_jobs)

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
status=0
ctest --preset windows -j "$jobs" || status=$?
# Let the prefix's wineserver write the registry and end before the next step of the run.
WINEPREFIX="$SV7_WINEPREFIX" wineserver -w >/dev/null 2>&1 || true
exit "$status"
