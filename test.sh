#!/usr/bin/env bash
# Builds Tarvik and runs every test headless. Installs missing Debian packages first.
# Builds into the same folder with the same options as ./run.sh (scripts/build.sh), so after one of them the
# other builds only what is still missing (the tests, after ./run.sh).
#   TARVIK_BUILD_DIR   build folder (default: build; build-asan with TARVIK_SANITIZE=1)
#   TARVIK_SANITIZE=1  build with AddressSanitizer + UndefinedBehaviorSanitizer
#   extra arguments go to ctest (for example: -L dongle)
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh

if [ "${TARVIK_SANITIZE:-0}" = 1 ]; then
    build_dir=${TARVIK_BUILD_DIR:-build-asan}
else
    build_dir=${TARVIK_BUILD_DIR:-build}
fi
scripts/build.sh "$build_dir"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" "$@"
