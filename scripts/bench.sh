#!/usr/bin/env bash
# Builds the benchmarks and runs every one of them (each executable build/bench/tarvik-bench*), then prints
# their figures again together. Each benchmark starts its own private emulator. Not part of CI: the figures
# depend on the machine and its load; the ratios are the point. Each benchmark interleaves the repeats of the
# two sides of every ratio and pins itself, the emulator and the programs it times to one processor, so that
# a build running beside it slows both sides alike; each figure is the median of the repeats with their
# spread ([smallest-largest], n repeats) and whether its target is met.
#   TARVIK_BUILD_DIR   build folder (default: build); configured with the benchmarks on
#   TARVIK_JOBS        parallel build jobs (default: the number of processors)
#   TARVIK_BENCH_CPU   the processor the benchmarks are pinned to (default: the last one allowed; "off": none)
#   extra arguments go to every benchmark executable (for example: --benchmark_filter=startup)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${TARVIK_BUILD_DIR:-build}
# The build of ./run.sh and ./test.sh (the benchmarks are part of it).
scripts/build.sh "$build_dir"

export QT_QPA_PLATFORM=offscreen
shopt -s nullglob
benches=()
for exe in "$build_dir"/bench/tarvik-bench*; do
    [ -f "$exe" ] && [ -x "$exe" ] && benches+=("$exe")
done
if [ ${#benches[@]} -eq 0 ]; then
    echo "No benchmark executables in $build_dir/bench (is Google Benchmark installed?)" >&2
    exit 1
fi

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
status=0
for exe in "${benches[@]}"; do
    name=$(basename "$exe")
    echo "=== $name"
    if ! "$exe" "$@" 2>&1 | tee "$logs/$name.log"; then
        echo "*** $name failed" | tee -a "$logs/$name.log"
        status=1
    fi
    echo
done

# The summary of each: the non-empty lines after the last line of its Google Benchmark tables.
echo "=== Figures"
for exe in "${benches[@]}"; do
    name=$(basename "$exe")
    echo "$name:"
    sed 's/\x1b\[[0-9;]*m//g' "$logs/$name.log" | awk '
        { line[NR] = $0 }
        /^-----/ || /^Benchmark / || /^[A-Za-z_][^ ]* +[0-9.]+ (ns|us|ms|s|%) / { last = NR }
        END { for (i = last + 1; i <= NR; ++i) if (line[i] != "") print line[i] }'
    grep -h '^\*\*\* ' "$logs/$name.log" || true
done
echo
grep -h -m1 -E '^(Pinned to|Not pinned)' "$logs"/*.log | sort -u || true
echo "Targets met: $(cat "$logs"/*.log | grep -c ')  met$' || true), missed: $(cat "$logs"/*.log | grep -c ')  MISSED$' || true)"
exit $status
