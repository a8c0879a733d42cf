#!/usr/bin/env bash
# Builds and runs the whole test suite: the debug build, the AddressSanitizer and
# ThreadSanitizer builds, and the Windows build under Wine.
#   run-tests.sh            everything
#   run-tests.sh dev ...    only the named builds (dev, asan, tsan, windows)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
builds=("$@")
[ ${#builds[@]} -eq 0 ] && builds=(dev asan tsan windows)

packages=("${SV7_BASE_PACKAGES[@]}")
for b in "${builds[@]}"; do
  [ "$b" = windows ] && packages+=("${SV7_WINDOWS_PACKAGES[@]}")
done
sv7_ensure_packages "${packages[@]}"

cd "$SV7_ROOT"
jobs=$(sv7_jobs)
failed=()
for b in "${builds[@]}"; do
  echo "=== $b: configure and build"
  start=$(date +%s)
  if [ "$b" = windows ]; then
    if ! "$SV7_ROOT/scripts/windows-tests.sh"; then failed+=("$b"); fi
  else
    if cmake --preset "$b" >/dev/null && cmake --build --preset "$b" -j "$jobs" &&
      ctest --preset "$b" -j "$jobs"; then :; else failed+=("$b"); fi
  fi
  echo "=== $b: $(( $(date +%s) - start )) s"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED builds: ${failed[*]}"
  exit 1
fi
echo "All builds passed: ${builds[*]}"
