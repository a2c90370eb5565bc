#!/usr/bin/env bash
# The tarvik-emulated wrapper, run from a stand-in installation of the programs built here: the command runs
# against a listening emulator with the wrapper's standard input, its exit status is the wrapper's, and a
# TERM or HUP to the wrapper ends the command, the emulator and the wrapper and leaves no folder behind.
#   tst_emulated_wrapper.sh WRAPPER EMULATOR NETSH
set -euo pipefail
wrapper=$(readlink -f "$1")
emulator=$(readlink -f "$2")
netsh=$(readlink -f "$3")

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

work=$(mktemp -d "${TMPDIR:-/tmp}/tst-wrapper.XXXXXX")
pids=()  # what a failed check may leave running: wrappers, commands, emulators
# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
    for pid in "${pids[@]}"; do
        kill -KILL "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# The installed layout the wrapper expects: bin/ and lib/tarvik-emulator/bin/ of one prefix.
mkdir -p "$work/prefix/bin" "$work/prefix/lib/tarvik-emulator/bin" "$work/tmp"
cp "$wrapper" "$work/prefix/bin/tarvik-emulated"
ln -s "$emulator" "$work/prefix/bin/tarvik-emulator"
ln -s "$netsh" "$work/prefix/lib/tarvik-emulator/bin/netsh"
export TMPDIR=$work/tmp
run=("$work/prefix/bin/tarvik-emulated")

# Polls (0.1 s) until the command succeeds, for at most 30 s.
wait_until() {
    for _ in $(seq 300); do
        if "$@"; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# The command reaches the emulator through TARVIK_DEVICE_DIR.
out=$("${run[@]}" sh -c 'exec "$0" --dir "$TARVIK_DEVICE_DIR" --control adapters' "$emulator" 2>&1) ||
    fail "the command could not reach the emulator: $out"
[ "$out" = "ok 0,1" ] || fail "the emulator answered \"$out\", not \"ok 0,1\""
# The netsh stand-in is first on PATH.
out=$("${run[@]}" sh -c 'command -v netsh') || true
[ "$out" = "$work/prefix/lib/tarvik-emulator/bin/netsh" ] || fail "netsh on PATH is \"$out\""

# The exit status and the standard input are the command's.
status=0
"${run[@]}" sh -c 'exit 7' || status=$?
[ "$status" = 7 ] || fail "exit status $status, not the command's 7"
out=$(echo "typed line" | "${run[@]}" cat) || fail "cat under the wrapper failed"
[ "$out" = "typed line" ] || fail "the command read \"$out\" from its standard input, not \"typed line\""
[ -z "$(ls -A "$work/tmp")" ] || fail "folders left behind: $(ls -A "$work/tmp")"

# Whether a child of this script has ended (it stays a zombie until it is waited for).
ended() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) || return 0
    [[ $state == Z* ]]
}

# A signal to the wrapper while the command runs.
for signal in TERM HUP; do
    info=$work/info-$signal
    "${run[@]}" sh -c 'echo "$$ $TARVIK_DEVICE_DIR" >"$0.part" && mv "$0.part" "$0" && exec sleep 600' "$info" &
    wrapper_pid=$!
    pids+=("$wrapper_pid")
    if ! wait_until test -s "$info"; then
        fail "$signal: the command did not start within 30 s"
        continue
    fi
    read -r command_pid device_dir <"$info"
    emulator_pid=$(pgrep -P "$wrapper_pid" -x tarvik-emulator || true)
    pids+=("$command_pid" $emulator_pid)
    [ -n "$emulator_pid" ] || fail "$signal: no emulator under the wrapper"
    kill -"$signal" "$wrapper_pid"
    if ! wait_until ended "$wrapper_pid"; then
        fail "$signal: the wrapper still runs 30 s after the signal"
        continue
    fi
    status=0
    wait "$wrapper_pid" || status=$?
    # The command ended by the TERM passed on: 128 + 15.
    [ "$status" = 143 ] || fail "$signal: the wrapper ended with $status, not the command's 143"
    ! kill -0 "$command_pid" 2>/dev/null || fail "$signal: the command (pid $command_pid) still runs"
    if [ -n "$emulator_pid" ] && kill -0 "$emulator_pid" 2>/dev/null; then
        fail "$signal: the emulator (pid $emulator_pid) still runs"
    fi
    [ ! -e "$(dirname "$device_dir")" ] || fail "$signal: the wrapper left $(dirname "$device_dir") behind"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "tarvik-emulated: all checks passed"
