#!/usr/bin/env bash
# Runs bd-level on the built-in simulated bench twice, each with fresh board
# state: the Windows program under Wine (scripts/wine-run.sh) and the Linux
# program. Both must pass, with the same lines.
set -euo pipefail
windows_exe=$1 linux_exe=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/wine-state" "$work/linux-state"

start=$SECONDS
status=0
windows_out=$(ORVDIAG_STATE_DIR="$work/wine-state" "$here/wine-run.sh" "$windows_exe" bd-level) || status=$?
echo "$windows_out"
echo "wine-bd-level: the Windows program ran for $((SECONDS - start)) s under Wine (its prefix created on the way)"
if [ "$status" -ne 0 ]; then
  echo "wine-bd-level: the Windows program's bd-level ended with status $status" >&2
  exit 1
fi
linux_out=$(cd "$work" && ORVDIAG_STATE_DIR="$work/linux-state" timeout "${ORV_WINE_SECONDS:-300}" "$linux_exe" bd-level)
if ! diff <(echo "$linux_out") <(echo "$windows_out"); then
  echo "wine-bd-level: the Windows program's lines differ from the Linux program's (above: < Linux, > Windows)" >&2
  exit 1
fi
passed=$(grep -c '^Passed ' <<<"$windows_out" || true)
if [ "$passed" -eq 0 ] || grep -q '^FAILED' <<<"$windows_out"; then
  echo "wine-bd-level: bd-level did not pass" >&2
  exit 1
fi
echo "wine-bd-level: the same $passed tests passed under Wine as on Linux"
