#!/usr/bin/env bash
# Coverage-guided fuzzing (clang's libFuzzer with AddressSanitizer + UndefinedBehaviorSanitizer) of the five
# readers of outside input: the register map file, the macro file, the driver's answers, the emulator's
# request frames and the access service's request frames. Each target runs a fixed number of inputs, starting
# from its seed corpus in tests/fuzz/corpus/<target>/ (which stays unchanged; new inputs go to the build
# folder). Any crash fails.
#   TARVIK_FUZZ_BUILD_DIR  build folder (default: build-fuzz)
#   TARVIK_FUZZ_RUNS       inputs per target (default: chosen per target so that the runs take about
#                          two minutes on two cores)
#   TARVIK_FUZZ_JOBS       parallel compile jobs (default: all cores)
# A crashing input is left in <build folder>/fuzz-artifacts/; replay it with: <target binary> <file>
set -euo pipefail
cd "$(dirname "$0")/.."

echo "=== Fuzzing (libFuzzer + ASan + UBSan)"
scripts/deps.sh clang-14 libclang-rt-14-dev

build_dir=${TARVIK_FUZZ_BUILD_DIR:-build-fuzz}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
    -DTARVIK_FUZZ=ON -DTARVIK_EMULATOR_FUZZ=ON -DTARVIK_BENCH=OFF >/dev/null

# target name, binary (relative to the build folder), corpus name, default runs, longest input in bytes (the
# map reader's seeds include maps that go beyond its bounds of nesting, entity text and groups)
targets=(
    "fuzz_registerloader tests/registers/fuzz/fuzz_registerloader registerloader 15000 65536"
    "fuzz_macrofile tests/fuzz/fuzz_macrofile macrofile 15000 8192"
    "fuzz_driveranswers tests/fuzz/fuzz_driveranswers driveranswers 120000 8192"
    "tarvik-emulator-fuzz emulator/tarvik-emulator-fuzz frames 800000 8192"
    "fuzz_accessrequests tests/fuzz/fuzz_accessrequests accessrequests 200000 4200"
)

names=()
for t in "${targets[@]}"; do
    read -r name _ <<<"$t"
    names+=("$name")
done
cmake --build "$build_dir" -j"${TARVIK_FUZZ_JOBS:-$(nproc)}" --target "${names[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
artifacts=$build_dir/fuzz-artifacts
mkdir -p "$artifacts"

# One target: runs its inputs and leaves its log in the artifacts folder; exit status of the fuzzer.
fuzz_one() {
    local name=$1 binary=$2 corpus=$3 runs=$4 max_len=$5
    mkdir -p "$build_dir/fuzz-corpus/$corpus"
    "$build_dir/$binary" -runs="$runs" -max_len="$max_len" -timeout=20 -rss_limit_mb=2048 -print_funcs=0 \
        -artifact_prefix="$artifacts/$corpus-" "$build_dir/fuzz-corpus/$corpus" "tests/fuzz/corpus/$corpus" \
        >"$artifacts/$corpus.log" 2>&1
}

# Two targets at a time (CI has two cores).
failed=()
for ((i = 0; i < ${#targets[@]}; i += 2)); do
    pids=()
    for t in "${targets[@]:i:2}"; do
        read -r name binary corpus runs max_len <<<"$t"
        runs=${TARVIK_FUZZ_RUNS:-$runs}
        echo "--- $name: $runs runs from tests/fuzz/corpus/$corpus"
        fuzz_one "$name" "$binary" "$corpus" "$runs" "$max_len" &
        pids+=($!)
    done
    start=$SECONDS
    j=0
    for t in "${targets[@]:i:2}"; do
        read -r name binary corpus _ <<<"$t"
        if wait "${pids[j]}"; then
            echo "    $name passed ($((SECONDS - start)) s)"
        else
            echo "    $name FAILED; the end of its log ($artifacts/$corpus.log):"
            tail -n 60 "$artifacts/$corpus.log"
            failed+=("$name")
        fi
        j=$((j + 1))
    done
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzzing found faults in: ${failed[*]} (crashing inputs in $artifacts/)" >&2
    exit 1
fi
echo "Fuzzing: no faults"
