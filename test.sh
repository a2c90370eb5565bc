#!/usr/bin/env bash
# Builds Tarvik and runs every test headless. Installs missing Debian packages first.
#   TARVIK_BUILD_DIR   build folder (default: build)
#   TARVIK_SANITIZE=1  build with AddressSanitizer + UndefinedBehaviorSanitizer
#   extra arguments go to ctest (for example: -L dongle)
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh

build_dir=${TARVIK_BUILD_DIR:-build}
opts=(-DTARVIK_WERROR=ON)
if [ "${TARVIK_SANITIZE:-0}" = 1 ]; then
    opts+=(-DTARVIK_SANITIZE=ON -DTARVIK_BENCH=OFF)
fi
scripts/build.sh "$build_dir" "${opts[@]}"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" "$@"
