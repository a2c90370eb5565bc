#!/usr/bin/env bash
# Builds Tarvik and runs it. Installs missing Debian packages first.
# When no emulated driver listens in the device directory (TARVIK_DEVICE_DIR, else $XDG_RUNTIME_DIR/tarvik,
# else /tmp/tarvik-<uid>), it starts the dongle emulator there with two adapters ("Ethernet 2", "Ethernet 3")
# for as long as the app runs. The emulator's netsh stand-in goes first on PATH.
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh

build_dir=${TARVIK_BUILD_DIR:-build}
scripts/build.sh "$build_dir"
build_dir=$(cd "$build_dir" && pwd)
emulator="$build_dir/emulator/tarvik-emulator"

if [ -z "${TARVIK_DEVICE_DIR:-}" ]; then
    if [ -n "${XDG_RUNTIME_DIR:-}" ]; then
        TARVIK_DEVICE_DIR="$XDG_RUNTIME_DIR/tarvik"
    else
        TARVIK_DEVICE_DIR="/tmp/tarvik-$(id -u)"
    fi
fi
export TARVIK_DEVICE_DIR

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
if [ -S "$TARVIK_DEVICE_DIR/LAN9500_IOCTL" ] && "$emulator" --dir "$TARVIK_DEVICE_DIR" --control adapters >/dev/null 2>&1; then
    echo "Using the emulator that listens on $TARVIK_DEVICE_DIR"
elif [ -S "$TARVIK_DEVICE_DIR/LAN9500_IOCTL" ] && [ ! -S "$TARVIK_DEVICE_DIR/control" ]; then
    echo "Using the device socket in $TARVIK_DEVICE_DIR"
else
    emulator_log=$(mktemp /tmp/tarvik-emulator-log.XXXXXX)
    "$emulator" --dir "$TARVIK_DEVICE_DIR" --adapter "0:Ethernet 2" --adapter "1:Ethernet 3" >"$emulator_log" 2>&1 &
    emulator_pid=$!
    for _ in $(seq 100); do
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
        echo "error: the dongle emulator did not start listening within 10 s" >&2
        exit 1
    fi
    cat "$emulator_log"
fi

export PATH="$build_dir/emulator/bin:$PATH"
# The app runs as a child the script waits for, so that Ctrl+C or a TERM to the script ends the app first
# and the emulator afterwards.
"$build_dir/src/tarvik" "$@" &
app_pid=$!
trap 'kill -TERM "$app_pid" 2>/dev/null || true' INT TERM
status=0
while kill -0 "$app_pid" 2>/dev/null; do
    if wait "$app_pid"; then status=0; else status=$?; fi
done
exit "$status"
