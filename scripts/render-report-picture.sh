#!/usr/bin/env bash
# Renders the line report of a made-up line (a few thousand boards at four
# stations over a week) to docs/pictures/line-report.png, as headless
# Chromium shows it.
#   scripts/render-report-picture.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
work=$(mktemp -d /tmp/orv-report-picture.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$build/tests/records/orv_synthetic_line" "sqlite:$work/line.sqlite" 3000 7 4
"$build/src/orvdiag" --db "sqlite:$work/line.sqlite" report --html "$work/report.html" >/dev/null
/usr/bin/chromium --headless --no-sandbox --disable-gpu --disable-background-networking --disable-component-update \
  --disable-sync --no-first-run --user-data-dir="$work/profile" --hide-scrollbars --window-size=1020,1760 \
  --screenshot="$root/docs/pictures/line-report.png" "file://$work/report.html" 2>/dev/null
echo "docs/pictures/line-report.png"
