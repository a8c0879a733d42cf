#!/usr/bin/env bash
# Builds the host and runs the simulator on a scenario (the default one without arguments).
# Any arguments are passed to zorosvc-sim (see `zorosvc-sim --help`).
#
# It needs only what the simulator needs: its own build tree (build/sim) leaves the tests
# and benchmarks out, so neither GoogleTest nor a browser is installed for it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
sv7_ensure_packages "${SV7_BUILD_PACKAGES[@]}"
cd "$SV7_ROOT"
build="$SV7_ROOT/build/sim"
log="$build/build.log"
mkdir -p "$build"
if ! { cmake -S "$SV7_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSV7_BUILD_TESTS=OFF -DSV7_BUILD_BENCH=OFF &&
       cmake --build "$build" -j "$(sv7_jobs)" --target zorosvc-sim; } > "$log" 2>&1; then
  echo "run-sim.sh: the build failed; its output: $log" >&2
  tail -n 20 "$log" >&2
  exit 1
fi
exec "$build/bin/zorosvc-sim" "$@"
