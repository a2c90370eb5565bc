#!/usr/bin/env bash
# Renders the program's screens with the emulator's first dongle selected.
#   scripts/screenshot.sh                 the main window into docs/mainwindow.png
#   scripts/screenshot.sh FILE.png        the main window into FILE.png
#   scripts/screenshot.sh --all [FOLDER]  every screen of the user guide into FOLDER (default docs/guide)
#   TARVIK_BUILD_DIR                      build folder (default: build)
# Uses Qt's offscreen platform (QWidget::grab), so it needs no display.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${TARVIK_BUILD_DIR:-build}
scripts/deps.sh
scripts/build.sh "$build_dir" --target tarvik-screenshot >/dev/null
if [ "${1:-}" = --all ]; then
    output=${2:-docs/guide}
    mkdir -p "$output"
    QT_QPA_PLATFORM=offscreen "$build_dir/tools/tarvik-screenshot" --all "$output" 2>/dev/null
else
    output=${1:-docs/mainwindow.png}
    mkdir -p "$(dirname "$output")"
    QT_QPA_PLATFORM=offscreen "$build_dir/tools/tarvik-screenshot" "$output" 2>/dev/null
fi
