#!/usr/bin/env bash
# Builds the host and runs the simulator on a scenario (the default one without arguments).
# Any arguments are passed to zorosvc-sim (see `zorosvc-sim --help`).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
sv7_ensure_packages "${SV7_BASE_PACKAGES[@]}"
cd "$SV7_ROOT"
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(sv7_jobs)" --target zorosvc-sim >/dev/null
exec "$SV7_ROOT/build/dev/bin/zorosvc-sim" "$@"
