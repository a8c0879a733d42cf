#!/usr/bin/env bash
# Builds and runs the whole test suite: the debug build, the AddressSanitizer and
# ThreadSanitizer builds, the Windows build under Wine (with GCC and again with clang), and
# short fuzz campaigns.
#   run-tests.sh            everything
#   run-tests.sh dev ...    only the named builds (dev, asan, tsan, windows, windows-clang, fuzz)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
builds=("$@")
[ ${#builds[@]} -eq 0 ] && builds=(dev asan tsan windows windows-clang fuzz)

# What the named builds need, and nothing else: clang-tidy and the browser only for the
# debug build, whose tests use them.
packages=()
for b in "${builds[@]}"; do
  case "$b" in
    dev) packages+=("${SV7_TEST_PACKAGES[@]}" "${SV7_TIDY_PACKAGES[@]}" "${SV7_BROWSER_PACKAGES[@]}") ;;
    asan|tsan|release) packages+=("${SV7_TEST_PACKAGES[@]}") ;;
    windows) packages+=("${SV7_WINDOWS_PACKAGES[@]}") ;;
    windows-clang) packages+=("${SV7_WINDOWS_CLANG_PACKAGES[@]}") ;;
    fuzz) packages+=("${SV7_FUZZ_PACKAGES[@]}") ;;
    *) echo "run-tests.sh: unknown build '$b' (dev, asan, tsan, release, windows, windows-clang, fuzz)" >&2; exit 2 ;;
  esac
done
sv7_ensure_packages "${packages[@]}"

cd "$SV7_ROOT"
jobs=$(sv7_jobs)
failed=()
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for b in "${builds[@]}"; do
  echo "=== $b: configure and build"
  start=$(date +%s)
  if [ "$b" = windows ] || [ "$b" = windows-clang ]; then
    if ! "$SV7_ROOT/scripts/windows-tests.sh" --preset "$b" 2>&1 | tee -a "$log"; then failed+=("$b"); fi
  else
    if cmake --preset "$b" >/dev/null && cmake --build --preset "$b" -j "$jobs" &&
      ctest --preset "$b" -j "$jobs" 2>&1 | tee -a "$log"; then :; else failed+=("$b"); fi
  fi
  echo "=== $b: $(( $(date +%s) - start )) s"
done

# One closing count over every build's test run.
read -r passed failures < <(awk '/tests passed, [0-9]+ tests failed out of/ {
    total += $NF; bad += $(NF-4) } END { print total - bad, bad + 0 }' "$log")
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED builds: ${failed[*]}"
  echo "tests: ${passed} passed, ${failures} failed"
  exit 1
fi
echo "All builds passed: ${builds[*]}"
echo "tests: ${passed} passed, ${failures} failed"
