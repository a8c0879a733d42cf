#!/usr/bin/env bash
# Builds Sv7ZOroS.dll and its tests with mingw-w64 and runs the tests under Wine, in a Wine
# prefix of the build tree's own (build/<preset>/wineprefix; never the user's ~/.wine).
#   windows-tests.sh                          configure, build, test (GCC, preset windows)
#   windows-tests.sh --preset windows-clang   the same with clang and lld
#   windows-tests.sh --clean                  the same from an empty build tree
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

preset=windows
clean=0
while [ $# -gt 0 ]; do
  case "$1" in
    --clean) clean=1 ;;
    --preset) preset="${2:?--preset needs a name}"; shift ;;
    *) echo "usage: windows-tests.sh [--clean] [--preset windows|windows-clang]" >&2; exit 2 ;;
  esac
  shift
done
case "$preset" in
  windows) sv7_ensure_packages "${SV7_WINDOWS_PACKAGES[@]}" ;;
  windows-clang) sv7_ensure_packages "${SV7_WINDOWS_CLANG_PACKAGES[@]}" ;;
  *) echo "windows-tests.sh: unknown preset '$preset'" >&2; exit 2 ;;
esac

cd "$SV7_ROOT"
build_dir="$SV7_ROOT/build/$preset"
if [ "$clean" = 1 ]; then rm -rf "$build_dir"; fi

# tests/win32/wine-emulator.sh runs every Windows program (test discovery and ctest) in
# this prefix and initialises it on first use.
export SV7_WINEPREFIX="$build_dir/wineprefix"
jobs=$(sv7_jobs)

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
status=0
ctest --preset "$preset" -j "$jobs" || status=$?
# Let the prefix's wineserver write the registry and end before the next step of the run.
WINEPREFIX="$SV7_WINEPREFIX" wineserver -w >/dev/null 2>&1 || true
exit "$status"
