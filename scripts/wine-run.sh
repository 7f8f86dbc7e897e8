#!/usr/bin/env bash
# Runs a Windows console program (an absolute path) with its arguments under
# Debian's wine64, in a (64-bit) Wine prefix of its own that is created in a
# temporary folder (a few seconds) and removed afterwards, with that folder as
# the working directory. A 32-bit program runs there as under 64-bit Windows:
# wine64 hands it to wine32's loader. Bounded by ORV_WINE_SECONDS (default
# 300). Prints the program's output without carriage returns and exits with
# its status.
set -euo pipefail
wine=/usr/lib/wine/wine64
if [ ! -x "$wine" ]; then
  echo "wine-run: $wine is missing (scripts/install-deps.sh installs wine64)" >&2
  exit 1
fi
# The PE header's machine field: 0x014c is 32-bit x86.
pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
machine=$(od -An -tx2 -j$((pe + 4)) -N2 "$1" | tr -d ' ')
if [ "$machine" = 014c ] && [ ! -x /usr/lib/wine/wine ]; then
  echo "wine-run: $1 is a 32-bit program and wine32 is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true  # this prefix's server only
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
timeout "${ORV_WINE_SECONDS:-300}" "$wine" "$@" | tr -d '\r'
