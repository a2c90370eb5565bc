#!/usr/bin/env bash
# Instructions instead of time: what each benchmark side executes in this process (all its threads, user
# space; the emulator and the kernel are not counted), counted by callgrind, which needs no hardware
# counters and does not change with the machine's load. Prints the instructions of one iteration of each
# side (one read, one Clause 45 read, one Load All, one macro run), and of a whole run of the program that
# quits once its main window is shown (TARVIK_EXIT_WHEN_SHOWN), against the bare Qt window.
#   BUILD_DIR  build folder with the benchmarks (default: build)
#   TARVIK_BENCH_DIR   folder of the benchmark executables (default: BUILD_DIR/bench), e.g. copies kept from
#                      an earlier version for a before and after
#   TARVIK_BENCH_APP, TARVIK_BENCH_BARE  other programs to start (default: those of BUILD_DIR)
# Needs valgrind. Takes a few minutes: everything runs some 50 times slower under callgrind.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
bench_dir=${TARVIK_BENCH_DIR:-$build_dir/bench}
command -v valgrind >/dev/null || { echo "valgrind is missing (apt-get install valgrind)" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export QT_QPA_PLATFORM=offscreen TARVIK_BENCH_CPU=off

# The first repeat of each side, briefly; every run of a side writes a dump "NAME iterations=N".
run_bench() {
    local exe=$1 filter=$2
    [ -x "$bench_dir/$exe" ] || { echo "no $bench_dir/$exe" >&2; return; }
    valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$out/$exe.%p" \
        "$bench_dir/$exe" --benchmark_filter="$filter" --benchmark_min_time=0.05 >"$out/$exe.log" 2>&1 ||
        echo "*** $exe failed, see its output:" >&2
}
run_bench tarvik-bench '#1/'
run_bench tarvik-bench-loadall '#1/'
run_bench tarvik-bench-app 'macro.*#1/'

echo "Instructions of one iteration (the run with the most iterations of each side):"
for dump in "$out"/tarvik-bench*.*.*; do
    desc=$(sed -n 's/^desc: Trigger: Client Request: //p' "$dump")
    total=$(sed -n 's/^totals: //p' "$dump")
    [ -n "$desc" ] && [ -n "$total" ] && echo "$desc $total"
done | awk '{ name = $1; n = substr($2, 12) + 0; if (n > best[name]) { best[name] = n; ir[name] = $3 } }
    END { for (name in best) printf "  %-24s %12.0f  (%d iterations)\n", name, ir[name] / best[name], best[name] }' |
    sort

# Start-up: the whole process, until the main window has been exposed, against an emulator of its own.
emulator="$build_dir/emulator/tarvik-emulator"
device_dir=$(mktemp -d /tmp/tvi.XXXXXX)
"$emulator" --dir "$device_dir" >"$out/emulator.log" 2>&1 &
emulator_pid=$!
trap 'kill $emulator_pid 2>/dev/null; rm -rf "$out" "$device_dir"' EXIT
for _ in $(seq 100); do grep -q listening "$out/emulator.log" && break; sleep 0.1; done
export TARVIK_DEVICE_DIR=$device_dir TARVIK_EXIT_WHEN_SHOWN=1
app=${TARVIK_BENCH_APP:-$build_dir/src/tarvik}
bare=${TARVIK_BENCH_BARE:-$bench_dir/bench-bare-window}
count_startup() {
    local name=$1 program=$2
    mkdir -p "$out/$name"
    cp "$program" "$out/$name/"
    # A first run creates the configuration, as the benchmark's first run does.
    (cd "$out/$name" && "./$(basename "$program")" >/dev/null 2>&1 || true)
    (cd "$out/$name" && valgrind --tool=callgrind --callgrind-out-file="$out/$name.cg" \
        "./$(basename "$program")" >/dev/null 2>&1 || true)
    printf "  %-24s %12s  (the whole run: start, main window exposed, exit)\n" "$name" \
        "$(sed -n 's/^totals: //p' "$out/$name.cg")"
}
echo "Instructions of one start-up:"
count_startup startupApp "$app"
count_startup startupBare "$bare"
