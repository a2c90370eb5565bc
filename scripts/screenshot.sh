#!/usr/bin/env bash
# Renders the main window, with the emulator's first dongle selected, into docs/mainwindow.png.
#   TARVIK_BUILD_DIR   build folder (default: build)
#   first argument     output file (default: docs/mainwindow.png)
# Uses Qt's offscreen platform (QWidget::grab), so it needs no display.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${TARVIK_BUILD_DIR:-build}
output=${1:-docs/mainwindow.png}
scripts/deps.sh
scripts/build.sh "$build_dir" -DTARVIK_WERROR=ON >/dev/null
cmake --build "$build_dir" --target tarvik-screenshot
mkdir -p "$(dirname "$output")"
QT_QPA_PLATFORM=offscreen "$build_dir/tools/tarvik-screenshot" "$output"
