#!/usr/bin/env bash
# Builds Tarvik and runs it. Installs missing Debian packages first.
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh

build_dir=${TARVIK_BUILD_DIR:-build}
scripts/build.sh "$build_dir"

exec "$build_dir/src/tarvik" "$@"
