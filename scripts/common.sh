# Shared set-up for the project's scripts: Debian packages and paths.
set -euo pipefail

SV7_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export SV7_ROOT

# One line on the terminal for a step of the set-up; its output goes to the log (kept, and
# named, when the step fails).
SV7_SETUP_LOG="${SV7_SETUP_LOG:-${TMPDIR:-/tmp}/sv7-setup.log}"
sv7_step() {
  local what=$1
  shift
  printf '%s ... ' "$what"
  if "$@" >> "$SV7_SETUP_LOG" 2>&1; then
    echo ok
  else
    echo "failed; its output: $SV7_SETUP_LOG"
    tail -n 20 "$SV7_SETUP_LOG" | sed 's/^/  | /' >&2
    exit 1
  fi
}

# Installs the Debian packages that are missing (as root), or prints the exact command and
# stops (as another user). Each package is named once, whatever the lists repeat.
sv7_ensure_packages() {
  local missing=()
  local p
  declare -A seen=()
  for p in "$@"; do
    [ -n "${seen[$p]:-}" ] && continue
    seen[$p]=1
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    : > "$SV7_SETUP_LOG"
    sv7_step "Updating the Debian package lists" apt-get update
    sv7_step "Installing ${#missing[@]} Debian packages (${missing[*]})" \
      env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  else
    local install="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
    echo "Missing Debian packages. Install them, then run this again:" >&2
    if command -v sudo > /dev/null 2>&1; then
      echo "  sudo sh -c '$install'" >&2
    else
      echo "  su -c '$install'" >&2
    fi
    exit 1
  fi
}

# What building the module and the simulator needs.
SV7_BUILD_PACKAGES=(build-essential cmake ninja-build pkg-config libyaml-cpp-dev nlohmann-json3-dev libcli11-dev)
# What the Linux test builds need besides (GoogleTest; its CMake package also names gmock).
SV7_TEST_PACKAGES=("${SV7_BUILD_PACKAGES[@]}" libgtest-dev libgmock-dev googletest)
# The debug build's tests of the sources: clang-tidy's checks and .clang-format.
SV7_TIDY_PACKAGES=(clang-tidy clang-format)
# Headless, for the test of the simulator's HTML report (the debug build runs it) and the
# README's screenshot.
SV7_BROWSER_PACKAGES=(chromium)
# What the Windows build and its tests under Wine need: the cross compilers, GoogleTest's
# sources to build with them, Wine, and OpenSSL for the test certificates.
SV7_WINDOWS_PACKAGES=(cmake ninja-build googletest g++-mingw-w64-x86-64-posix wine64 wine openssl libgnutls30)
# The second Windows build: clang and lld for the same target, on the same mingw-w64 headers,
# import libraries and GCC runtime.
SV7_WINDOWS_CLANG_PACKAGES=("${SV7_WINDOWS_PACKAGES[@]}" clang lld)
# What the fuzz targets need (clang's libFuzzer and sanitizer runtimes).
SV7_FUZZ_PACKAGES=("${SV7_TEST_PACKAGES[@]}" clang libclang-rt-14-dev)

# Parallel jobs: SV7_JOBS when set (a shared machine), else every core.
sv7_jobs() {
  if [ -n "${SV7_JOBS:-}" ]; then echo "$SV7_JOBS"; return; fi
  nproc 2>/dev/null || echo 2
}
