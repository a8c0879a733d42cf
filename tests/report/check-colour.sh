#!/usr/bin/env bash
# Colour on the terminal: on a terminal (a pseudo-terminal from script(1)) the timeline is
# coloured, with NO_COLOR set or into a pipe it is not, and --color always/never decide
# whatever the output is.
#   check-colour.sh ZOROSVC_SIM
set -euo pipefail
sim=$1
esc=$'\e'
args=(--only export --thread host)
on_terminal() { NO_COLOR="$1" script -qec "$sim ${args[*]} $2" /dev/null; }
has_colour() { grep -q "$esc\\[" <<< "$1"; }

out=$(on_terminal "" "")
has_colour "$out" || { echo "no colour on a terminal:"; echo "$out"; exit 1; }
grep -q "VE7Run returned 1" <<< "$out" || { echo "the run did not print:"; echo "$out"; exit 1; }
out=$(on_terminal 1 "")
! has_colour "$out" || { echo "colour on a terminal with NO_COLOR set"; exit 1; }
out=$(on_terminal "" "--color never")
! has_colour "$out" || { echo "colour with --color never"; exit 1; }
out=$("$sim" "${args[@]}" | cat)
! has_colour "$out" || { echo "colour into a pipe"; exit 1; }
out=$(NO_COLOR=1 "$sim" "${args[@]}" --color always | cat)
has_colour "$out" || { echo "no colour with --color always"; exit 1; }
echo "colour: on a terminal only, off with NO_COLOR, --color always/never obeyed"
