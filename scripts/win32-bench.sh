#!/usr/bin/env bash
# Builds the Windows build's latency benchmark and runs it under Wine, in the build tree's own
# prefix, on real threads: each path of Sv7ZOroS.dll beside the machine's own wake-up floor
# for the same number of hops (bench/README.md says which hops).
#   win32-bench.sh                         200 pairs per path, every path
#   win32-bench.sh 500 ic stop             the arguments go to bench_win32_latency.exe
#   win32-bench.sh --preset windows-clang  the clang build
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

preset=windows
if [ "${1:-}" = "--preset" ]; then
  preset="${2:?--preset needs a name}"
  shift 2
fi
case "$preset" in
  windows) sv7_ensure_packages "${SV7_WINDOWS_PACKAGES[@]}" ;;
  windows-clang) sv7_ensure_packages "${SV7_WINDOWS_CLANG_PACKAGES[@]}" ;;
  *) echo "win32-bench.sh: unknown preset '$preset'" >&2; exit 2 ;;
esac

cd "$SV7_ROOT"
build_dir="$SV7_ROOT/build/$preset"
export SV7_WINEPREFIX="$build_dir/wineprefix"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(sv7_jobs)" --target bench_win32_latency
status=0
"$SV7_ROOT/tests/win32/wine-emulator.sh" "$build_dir/bin/bench_win32_latency.exe" "$@" || status=$?
WINEPREFIX="$SV7_WINEPREFIX" wineserver -w >/dev/null 2>&1 || true
exit "$status"
