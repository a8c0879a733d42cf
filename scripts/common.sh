# Shared set-up for the project's scripts: Debian packages and paths.
set -euo pipefail

SV7_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export SV7_ROOT

# Installs the Debian packages that are missing (as root), or prints the exact command
# and stops (as another user).
sv7_ensure_packages() {
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing missing Debian packages: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    # su is on every Debian machine; sudo may not be.
    echo "Missing Debian packages. Install them as root, then run this again:" >&2
    echo "  su -c 'apt-get update && apt-get install -y --no-install-recommends ${missing[*]}'" >&2
    exit 1
  fi
}

# What every Linux build needs.
SV7_BASE_PACKAGES=(build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev googletest
  libbenchmark-dev libyaml-cpp-dev nlohmann-json3-dev libcli11-dev
  clang-tidy  # the debug build's test of the module's sources
  chromium)  # headless, for the test of the simulator's HTML report
# What the Windows build and its tests under Wine need.
SV7_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix wine64 wine openssl libgnutls30)
# The second Windows build: clang and lld for the same target, on the same mingw-w64 headers,
# import libraries and GCC runtime.
SV7_WINDOWS_CLANG_PACKAGES=("${SV7_WINDOWS_PACKAGES[@]}" clang lld)
# What the fuzz targets need (clang's libFuzzer and sanitizer runtimes).
SV7_FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# Parallel jobs: SV7_JOBS when set (a shared machine), else every core.
sv7_jobs() {
  if [ -n "${SV7_JOBS:-}" ]; then echo "$SV7_JOBS"; return; fi
  nproc 2>/dev/null || echo 2
}
