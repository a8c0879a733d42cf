#!/usr/bin/env bash
# What the set-up prints for a user who is not root, with packages missing: the command to
# run, each package named once, through sudo where sudo is installed and su where it is not.
# A fake `id` and `sudo` on PATH stand in for the user and the machine; nothing is installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/with-sudo" "$work/without-sudo"
# Only the tools the set-up uses, so that a sudo of the machine's own is not found.
for d in with-sudo without-sudo; do
  printf '#!/bin/sh\necho 1000\n' > "$work/$d/id"
  chmod +x "$work/$d/id"
  for tool in dirname dpkg-query grep; do ln -s "$(command -v $tool)" "$work/$d/$tool"; done
done
printf '#!/bin/sh\nexit 0\n' > "$work/with-sudo/sudo"
chmod +x "$work/with-sudo/sudo"

# The project's own lists repeat packages; a name no system has stands for a missing one.
check() {
  local dir=$1 expected=$2 out status=0
  out=$(PATH="$work/$dir" "$BASH" -c 'source "$1/scripts/common.sh"
        sv7_ensure_packages sv7-no-such-package "${SV7_FUZZ_PACKAGES[@]}" sv7-no-such-package' _ "$root" 2>&1) || status=$?
  [ "$status" = 1 ] || { echo "$dir: exit $status, expected 1:"; echo "$out"; exit 1; }
  local line names
  line=$(grep -E "^  $expected 'apt-get update && apt-get install -y --no-install-recommends .*sv7-no-such-package" <<< "$out") ||
    { echo "$dir: no '$expected' line:"; echo "$out"; exit 1; }
  names=$(sed -E "s/.*--no-install-recommends ([^']*)'.*/\1/" <<< "$line" | tr ' ' '\n' | grep .)
  [ "$(sort <<< "$names" | uniq -d)" = "" ] || { echo "$dir: a package is named twice: $line"; exit 1; }
}
check with-sudo "sudo sh -c"
check without-sudo "su -c"
echo "set-up message: sudo where it is installed, su elsewhere, each package once"
