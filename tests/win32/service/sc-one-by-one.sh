#!/usr/bin/env bash
# zorosvc-service.exe driven as the README tells an administrator to drive it under Wine: each
# command (install, sc start, sc query, sc stop, remove) a program of its own. Wine ends its
# server a few seconds after the last program ends, and every service with it: a later
# `sc query` then shows the service STOPPED with exit code 1077 (it "was never started").
# A server started persistent beforehand (`wineserver -p`) keeps the service running between
# the commands; this runs the commands on one, and ends it afterwards. It replaces the
# prefix's server, so ctest runs it alone.
#   sc-one-by-one.sh <build>/bin
set -euo pipefail

bin="$(cd "${1:?usage: sc-one-by-one.sh <build>/bin}" && pwd)"
run="$(dirname "${BASH_SOURCE[0]}")/../wine-emulator.sh"
export SV7_WINEPREFIX="${SV7_WINEPREFIX:-$(dirname "$bin")/wineprefix}"
# As wine-emulator.sh runs programs, there in one go, here one command at a time.
export WINEPREFIX="$SV7_WINEPREFIX" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64 || command -v wine)"
wineserver="$(dirname "$wine")/wineserver"
[ -x "$wineserver" ] || wineserver=wineserver
service=ZOroSvc
host() { "$wine" "$bin/zorosvc-service.exe" "$@" 2>&1 | tr -d '\r'; }
sc() { "$wine" sc "$@" 2>&1 | tr -d '\r'; }

# The prefix exists and holds no service of an earlier run; then its server gives way to a
# persistent one, which goes again whatever happens below.
"$run" "$bin/zorosvc-service.exe" remove "$service" >/dev/null || true
"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -w >/dev/null 2>&1 || true
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
"$wineserver" -p </dev/null >/dev/null 2>&1
# The session's own processes (services.exe, and the service it starts) start now, with no
# output of ours that a reader would wait on.
"$wine" cmd /c exit 0 </dev/null >/dev/null 2>&1

query() { sc query "$service"; }
state() { query | sed -n 's/^ *STATE *: *[0-9]* *\([A-Z_]*\).*/\1/p'; }
# The service's state once it is want, polled as sc's own users poll (a command at a time).
wait_for() {
  local want=$1 now=
  for _ in $(seq 1 60); do
    now="$(state)"
    [ "$now" = "$want" ] && return 0
  done
  echo "sc-one-by-one: $service is $now, not $want" >&2
  query >&2
  return 1
}

host install "$service"
sc start "$service" >/dev/null
wait_for RUNNING
# Still running for a command that comes later on its own.
[ "$(state)" = RUNNING ] || { echo "sc-one-by-one: $service stopped between two commands" >&2; exit 1; }
sc stop "$service" >/dev/null
wait_for STOPPED
exit_code="$(query | sed -n 's/^ *WIN32_EXIT_CODE *: *\([0-9]*\).*/\1/p')"
[ "$exit_code" = 0 ] || { echo "sc-one-by-one: $service stopped with exit code $exit_code" >&2; exit 1; }
host remove "$service"
echo "sc-one-by-one: $service ran between separate commands and stopped with exit code 0"
