#!/usr/bin/env bash
# Runs bd-level on the built-in simulated bench twice, each with fresh board
# state: the Windows program under Wine (Debian's wine64, in a Wine prefix of
# its own that is removed afterwards) and the Linux program. Both must pass,
# with the same lines. Each run is bounded by ORV_WINE_SECONDS (default 300).
set -euo pipefail
windows_exe=$1 linux_exe=$2
wine=/usr/lib/wine/wine64
limit=${ORV_WINE_SECONDS:-300}
if [ ! -x "$wine" ]; then
  echo "wine-bd-level: $wine is missing (scripts/install-deps.sh installs wine64)" >&2
  exit 1
fi

work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true  # this prefix's server only
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/wine-state" "$work/linux-state"

start=$SECONDS
status=0
windows_out=$(cd "$work" && ORVDIAG_STATE_DIR="$work/wine-state" timeout "$limit" "$wine" "$windows_exe" bd-level) ||
  status=$?
windows_out=$(tr -d '\r' <<<"$windows_out")
echo "$windows_out"
echo "wine-bd-level: the Windows program ran for $((SECONDS - start)) s under Wine (prefix created on the way)"
if [ "$status" -ne 0 ]; then
  echo "wine-bd-level: the Windows program's bd-level ended with status $status" >&2
  exit 1
fi
linux_out=$(cd "$work" && ORVDIAG_STATE_DIR="$work/linux-state" timeout "$limit" "$linux_exe" bd-level)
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
