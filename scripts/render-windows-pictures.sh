#!/usr/bin/env bash
# Renders the Windows window program's windows to docs/pictures/windows/NAME.png:
# each under Wine (wine64, in a prefix of its own) in a Wine desktop on a
# virtual X display (Xvfb), through the program's hidden --picture mode, which
# opens the window as an operator would and writes what the screen shows of it.
# Usage: scripts/render-windows-pictures.sh ORVDIAG_GUI_EXE [NAME...]
# (default: the windows listed below). Every NAME is an entry of the table in
# src/wingui/pictures.cpp, which says how the window is reached.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$(realpath "$1")
shift
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  names=(startup main about message-box eeprom eeprom-advanced registers card-settings flash-viewer echo-server
         send-receive view-packet port-select)
fi
out="$here/../docs/pictures/windows"
mkdir -p "$out"

work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" ORVDIAG_STATE_DIR="$work/state"
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true  # this prefix's server only
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
mkdir -p "$ORVDIAG_STATE_DIR"
cd "$work"

status=0
for name in "${names[@]}"; do
  rm -f "$work/$name.bmp"
  timeout "${ORV_WINE_SECONDS:-180}" /usr/lib/wine/wine64 explorer /desktop=orvdiag,1200x860 \
    "$exe" --picture "$name" "$work/$name.bmp" || true
  if [ ! -s "$work/$name.bmp" ]; then
    echo "render-windows-pictures: $name was not pictured" >&2
    status=1
    continue
  fi
  python3 "$here/bmp-to-png.py" "$work/$name.bmp" "$out/$name.png"
  echo "$out/$name.png"
done
exit $status
