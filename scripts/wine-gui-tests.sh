#!/usr/bin/env bash
# Runs the window program's Wine tests (an orv_wingui_tests.exe, an absolute
# path) on a virtual X display, in a Wine prefix of their own
# (scripts/wine-gui-run.sh), with the lines the Linux program's `bd-level`
# prints on the built-in bench as what the main window's "BD Level" must show.
# Each side starts from fresh board state.
set -euo pipefail
tests_exe=$1 linux_exe=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/linux-state" "$work/wine-state"
(cd "$work" && ORVDIAG_STATE_DIR="$work/linux-state" timeout "${ORV_WINE_SECONDS:-300}" "$linux_exe" bd-level >"$work/bd-level.txt")
# The whole program of tests in one Wine run: a minute and a half on an idle
# machine, some minutes on a loaded one.
ORV_WINE_SECONDS=${ORV_WINE_SECONDS:-600} ORV_EXPECTED_BD_LEVEL="$work/bd-level.txt" ORVDIAG_STATE_DIR="$work/wine-state" "$here/wine-gui-run.sh" "$tests_exe" "$@"
