#!/usr/bin/env bash
# Runs a Windows program that opens windows (an absolute path, with its
# arguments) as scripts/wine-run.sh does, on a virtual X display (Xvfb) of its
# own that is stopped afterwards.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v Xvfb >/dev/null; then
  echo "wine-gui-run: Xvfb is missing (scripts/install-deps.sh installs xvfb)" >&2
  exit 1
fi
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$display_file"' EXIT
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
if [ ! -s "$display_file" ]; then
  echo "wine-gui-run: Xvfb did not start" >&2
  exit 1
fi
DISPLAY=":$(cat "$display_file")" "$here/wine-run.sh" "$@"
