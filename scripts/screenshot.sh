#!/usr/bin/env bash
# Renders the program's screens with the emulator's first dongle selected.
#   scripts/screenshot.sh                 the main window into docs/mainwindow.png
#   scripts/screenshot.sh FILE.png        the main window into FILE.png
#   scripts/screenshot.sh --all [FOLDER]  every screen of the user guide into FOLDER (default docs/guide)
#   scripts/screenshot.sh --linux [FOLDER] the home screen with a (stand-in) dongle of the Linux kernel, into
#                                         FOLDER (default docs/guide): linux-home.png beside a NetworkManager of
#                                         its own (needs root), linux-readonly.png without NetworkManager
#   TARVIK_BUILD_DIR                      build folder (default: build)
# Uses Qt's offscreen platform (QWidget::grab), so it needs no display.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${TARVIK_BUILD_DIR:-build}
scripts/deps.sh
if [ "${1:-}" = --linux ]; then
    output=${2:-docs/guide}
    mkdir -p "$output"
    output=$(cd "$output" && pwd)
    scripts/build.sh "$build_dir" --target tarvik-screenshot-linux >/dev/null
    shot=$(cd "$build_dir/tools" && pwd)/tarvik-screenshot-linux
    dongle=enx00800f123456
    # The interface is one end of a veth pair in a network namespace of the picture's own.
    if [ "$(id -u)" = 0 ]; then
        NM_DEVICE=$dongle NM_PEER=enxpeer QT_QPA_PLATFORM=offscreen unshare -nm --propagation private \
            sh tests/linux/nmnamespace.sh "$shot" "$dongle" "$output/linux-home.png" 2>/dev/null
    else
        echo "linux-home.png needs root (a NetworkManager of its own in a namespace); not made" >&2
    fi
    QT_QPA_PLATFORM=offscreen DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent unshare -rn sh -c \
        'ip link add "$1" type veth peer name enxpeer && ip addr add 198.51.100.7/24 dev "$1" &&
         ip link set "$1" up && ip link set enxpeer up && exec "$0" "$1" "$2"' \
        "$shot" "$dongle" "$output/linux-readonly.png" 2>/dev/null
    exit 0
fi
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
