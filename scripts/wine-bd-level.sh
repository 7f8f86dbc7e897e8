#!/usr/bin/env bash
# Runs bd-level on the built-in simulated bench twice, with fresh board state
# each time: the Windows program under Wine and the Linux program. Both must
# pass, with the same lines. WORK keeps the Wine prefix between runs (its
# first creation takes a few seconds).
set -euo pipefail
windows_exe=$1 linux_exe=$2 work=$3
mkdir -p "$work"
rm -rf "$work/wine-state" "$work/linux-state"
mkdir -p "$work/wine-state" "$work/linux-state"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

status=0
windows_out=$(cd "$work" && ORVDIAG_STATE_DIR="$work/wine-state" /usr/lib/wine/wine64 "$windows_exe" bd-level) || status=$?
windows_out=$(tr -d '\r' <<<"$windows_out")
echo "$windows_out"
if [ "$status" -ne 0 ]; then
  echo "wine-bd-level: the Windows program's bd-level ended with status $status" >&2
  exit 1
fi
linux_out=$(cd "$work" && ORVDIAG_STATE_DIR="$work/linux-state" "$linux_exe" bd-level)
if ! diff <(echo "$linux_out") <(echo "$windows_out"); then
  echo "wine-bd-level: the Windows program's lines differ from the Linux program's (above: < Linux, > Windows)" >&2
  exit 1
fi
grep -q '^Passed ' <<<"$windows_out"
if grep -q '^FAILED' <<<"$windows_out"; then exit 1; fi
echo "wine-bd-level: the same $(grep -c '^Passed ' <<<"$windows_out") tests passed under Wine as on Linux"
