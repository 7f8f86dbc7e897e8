#!/usr/bin/env bash
# Renders the window program's main window (after "BD Level" on the built-in
# bench) and every dialog to docs/pictures/*.png, on Qt's offscreen platform.
# Usage: scripts/render-pictures.sh [BUILD_DIR]   (default: build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
cmake --build "$build" --target orvdiag-gui-pictures
QT_QPA_PLATFORM=offscreen "$build/src/orvdiag-gui-pictures" docs/pictures
