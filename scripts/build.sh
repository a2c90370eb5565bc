#!/usr/bin/env bash
# Configures (once) and builds incrementally. Usage: scripts/build.sh BUILD_DIR [cmake options...]
set -euo pipefail
build_dir=$1; shift
src_dir=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S "$src_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
else
    cmake -S "$src_dir" -B "$build_dir" "$@" >/dev/null
fi
cmake --build "$build_dir" --parallel "$(nproc)"
