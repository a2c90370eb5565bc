#!/usr/bin/env bash
# Builds Tarvik and runs it. Installs missing Debian packages first.
# Checks first that there is a display to show the window on, and says how to run it when there is none.
# Builds into the same folder with the same options as ./test.sh (scripts/build.sh): the program, the dongle
# emulator and its netsh stand-in; ./test.sh afterwards builds only the tests.
# When no emulated driver listens in the device directory (TARVIK_DEVICE_DIR, else $XDG_RUNTIME_DIR/tarvik,
# else /tmp/tarvik-<uid>), it starts the dongle emulator there with two adapters ("Ethernet 2", "Ethernet 3")
# for as long as the app runs; an emulator that listens there already is used as it is. Either way it says
# which emulator it uses and where. The emulator's netsh stand-in goes first on PATH.
# When the access service of real dongles runs (TARVIK_ACCESS_DIR, else /run/tarvik-access), it builds and
# starts the program of the linux flavour instead, and starts no emulator when real dongles are there.
#   TARVIK_BUILD_DIR   build folder (default: build)
#   arguments go to the program (Qt's, such as -platform offscreen)
set -euo pipefail
cd "$(dirname "$0")"

# What keeps Qt from showing a window here, if anything. Platforms other than X11 and Wayland (offscreen,
# vnc, ...) need no display.
display_problem() {
    local platform=${QT_QPA_PLATFORM:-} number
    case $platform in
    "" | xcb*)
        if [ -z "${DISPLAY:-}" ]; then
            if [ -z "$platform" ] && [ -n "${WAYLAND_DISPLAY:-}" ]; then
                return 0
            fi
            echo "DISPLAY is not set"
            return 0
        fi
        # A display of this machine (":0", "unix:1.0") has its socket in /tmp/.X11-unix or the abstract
        # namespace; one on another host is taken as it is.
        if [[ $DISPLAY =~ ^(unix)?:([0-9]+) ]]; then
            number=${BASH_REMATCH[2]}
            if [ ! -S "/tmp/.X11-unix/X$number" ] && ! grep -q "@/tmp/.X11-unix/X$number\$" /proc/net/unix 2>/dev/null; then
                echo "DISPLAY is $DISPLAY, but no X server listens there"
            fi
        fi
        ;;
    wayland*)
        if [ -z "${WAYLAND_DISPLAY:-}" ]; then
            echo "QT_QPA_PLATFORM is $platform, but WAYLAND_DISPLAY is not set"
        fi
        ;;
    esac
}
problem=$(display_problem)
if [ -n "$problem" ]; then
    cat >&2 <<EOF
error: Tarvik shows a window, and there is no display to show it on ($problem).
Run ./run.sh
  - in a terminal of a desktop session, or
  - on a virtual display:          xvfb-run ./run.sh            (Debian package xvfb), or
  - for a look without a window:   QT_QPA_PLATFORM=offscreen ./run.sh
    (the program starts, writes its log to ${TARVIK_BUILD_DIR:-build}/src/log.txt and shows nothing; Ctrl+C ends it)
EOF
    exit 1
fi

scripts/deps.sh

build_dir=${TARVIK_BUILD_DIR:-build}
# Real dongles on Linux are reached through the access service (docs/linux-dongle.md). When it runs, the
# program of the linux flavour is built and started: it lists the kernel's dongles beside the emulated ones.
access_socket="${TARVIK_ACCESS_DIR:-/run/tarvik-access}/LAN9500_IOCTL"
if [ -S "$access_socket" ]; then
    scripts/build.sh "$build_dir" --target tarvik-linux tarvik-cli-linux tarvik-emulator tarvik-netsh
    build_dir=$(cd "$build_dir" && pwd)
    app="$build_dir/src/linux/tarvik"
    # The kernel's dongles (indices 64 and up) that this user reaches through the service.
    kernel_dongles=$("$build_dir/src/linux/tarvik-cli" list --json 2>/dev/null |
        grep -o '"index": *[0-9]*' | awk -F: '$2 + 0 >= 64 { n++ } END { print n + 0 }' || true)
    echo "The access service listens at $access_socket: starting the program of the linux flavour (real dongles: ${kernel_dongles:-0})"
else
    scripts/build.sh "$build_dir" --target tarvik tarvik-emulator tarvik-netsh
    build_dir=$(cd "$build_dir" && pwd)
    app="$build_dir/src/tarvik"
    kernel_dongles=0
fi
emulator="$build_dir/emulator/tarvik-emulator"

shared_note=
if [ -z "${TARVIK_DEVICE_DIR:-}" ]; then
    if [ -n "${XDG_RUNTIME_DIR:-}" ]; then
        TARVIK_DEVICE_DIR="$XDG_RUNTIME_DIR/tarvik"
    else
        TARVIK_DEVICE_DIR="/tmp/tarvik-$(id -u)"
        shared_note="  Without XDG_RUNTIME_DIR every session of $(id -un) shares this folder; for one of your own: TARVIK_DEVICE_DIR=\$(mktemp -d) ./run.sh"
    fi
fi
export TARVIK_DEVICE_DIR

# The process that listens on a Unix socket, as "PROGRAM (pid PID)"; nothing when it cannot be told (a
# process of another user, say).
socket_owner() {
    local inode fd link pid
    inode=$(awk -v path="$1" 'substr($0, length($0) - length(path) + 1) == path && $6 == "01" { print $7; exit }' \
        /proc/net/unix 2>/dev/null || true)
    [ -n "$inode" ] || return 0
    for fd in /proc/[0-9]*/fd/*; do
        link=$(readlink "$fd" 2>/dev/null) || continue
        if [ "$link" = "socket:[$inode]" ]; then
            pid=${fd#/proc/}
            pid=${pid%%/*}
            echo "$(readlink "/proc/$pid/exe" 2>/dev/null || echo "an unknown program") (pid $pid)"
            return 0
        fi
    done
}

emulator_pid=
emulator_log=
cleanup() {
    if [ -n "$emulator_pid" ] && kill -0 "$emulator_pid" 2>/dev/null; then
        kill -TERM "$emulator_pid" 2>/dev/null || true
        wait "$emulator_pid" 2>/dev/null || true
    fi
    if [ -n "$emulator_log" ]; then
        rm -f "$emulator_log"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# An emulator that already runs answers on its control socket; then it is used as it is.
if [ -S "$TARVIK_DEVICE_DIR/LAN9500_IOCTL" ] &&
    adapters=$("$emulator" --dir "$TARVIK_DEVICE_DIR" --control adapters 2>/dev/null); then
    owner=$(socket_owner "$TARVIK_DEVICE_DIR/control")
    echo "Using the dongle emulator that already runs in $TARVIK_DEVICE_DIR: ${owner:-its process is not visible to $(id -un)}"
    adapters=${adapters#ok}
    adapters=${adapters# }
    echo "  adapters (driver indices): ${adapters:-none}"
    echo "  It keeps running after the app; to stop it: $emulator --dir $TARVIK_DEVICE_DIR --control quit"
elif [ -S "$TARVIK_DEVICE_DIR/LAN9500_IOCTL" ] && [ ! -S "$TARVIK_DEVICE_DIR/control" ]; then
    owner=$(socket_owner "$TARVIK_DEVICE_DIR/LAN9500_IOCTL")
    echo "Using the device socket in $TARVIK_DEVICE_DIR: ${owner:-its process is not visible to $(id -un)}"
elif [ "${kernel_dongles:-0}" -gt 0 ]; then
    echo "Real dongles are there; the dongle emulator is not started"
else
    emulator_log=$(mktemp "${TMPDIR:-/tmp}/tarvik-emulator-log.XXXXXX")
    "$emulator" --dir "$TARVIK_DEVICE_DIR" --adapter "0:Ethernet 2" --adapter "1:Ethernet 3" >"$emulator_log" 2>&1 &
    emulator_pid=$!
    # Up to 30 s: on a busy machine the emulator's first registry file can take seconds to reach the disk.
    for _ in $(seq 300); do
        if grep -q "listening" "$emulator_log"; then
            break
        fi
        if ! kill -0 "$emulator_pid" 2>/dev/null; then
            cat "$emulator_log" >&2
            echo "error: the dongle emulator did not start" >&2
            emulator_pid=
            exit 1
        fi
        sleep 0.1
    done
    if ! grep -q "listening" "$emulator_log"; then
        cat "$emulator_log" >&2
        echo "error: the dongle emulator did not start listening within 30 s" >&2
        exit 1
    fi
    cat "$emulator_log"
    echo "Started the dongle emulator $emulator (pid $emulator_pid) in $TARVIK_DEVICE_DIR"
    echo "  adapters: 0 \"Ethernet 2\", 1 \"Ethernet 3\"   (it stops when the app ends)"
fi
if [ -n "$shared_note" ]; then
    echo "$shared_note"
fi

export PATH="$build_dir/emulator/bin:$PATH"
# The app runs as a child the script waits for, so that Ctrl+C or a TERM to the script ends the app first
# and the emulator afterwards.
"$app" "$@" &
app_pid=$!
trap 'kill -TERM "$app_pid" 2>/dev/null || true' INT TERM
# A trapped signal ends a wait early; the app is waited for again until it has ended, then its status is
# taken.
while kill -0 "$app_pid" 2>/dev/null; do
    wait "$app_pid" || true
done
status=0
wait "$app_pid" || status=$?
exit "$status"
