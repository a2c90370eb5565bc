#!/usr/bin/env bash
# Configures and builds incrementally. ./run.sh, ./test.sh and scripts/package.sh all build through here with
# one set of options, so that they share one build folder and none of them rebuilds what another built:
#   RelWithDebInfo, warnings as errors (-DTARVIK_WERROR=ON) and Debian's hardening flags from dpkg-buildflags
#   (fortify, stack protector, relro, bindnow, PIE), which the packages are built with.
# With TARVIK_SANITIZE=1 the options are those of the sanitizer build (AddressSanitizer + UBSan, no
# benchmarks, no fortify, which hides calls from AddressSanitizer); keep that build in a folder of its own.
#
# Usage: scripts/build.sh BUILD_DIR [--target TARGET...]
#   --target  builds only these targets (scripts/package.sh: the programs and the man pages)
#   TARVIK_JOBS  parallel jobs (default: the number of processors)
set -euo pipefail
build_dir=$1
shift
src_dir=$(cd "$(dirname "$0")/.." && pwd)

options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIK_WERROR=ON)
hardening="hardening=+all"
if [ "${TARVIK_SANITIZE:-0}" = 1 ]; then
    options+=(-DTARVIK_SANITIZE=ON -DTARVIK_BENCH=OFF)
    hardening="hardening=+all,-fortify"
else
    options+=(-DTARVIK_SANITIZE=OFF -DTARVIK_BENCH=ON)
fi

# Source paths stay absolute (no -ffile-prefix-map): test failures and the debugger name the files as they
# are. The build date the program shows (__DATE__) is wanted, so -Wdate-time is left out; it would be an
# error with -Werror.
flag() {
    DEB_BUILD_MAINT_OPTIONS="$hardening reproducible=-fixfilepath,-fixdebugpath" \
        DEB_CPPFLAGS_MAINT_STRIP=-Wdate-time dpkg-buildflags --get "$1"
}
if ! command -v dpkg-buildflags >/dev/null 2>&1; then
    echo "error: dpkg-buildflags (package dpkg-dev) is missing; scripts/deps.sh installs it" >&2
    exit 1
fi
cxx_flags="$(flag CPPFLAGS) $(flag CXXFLAGS)"
ld_flags=$(flag LDFLAGS)
options+=("-DCMAKE_CXX_FLAGS=$cxx_flags" "-DCMAKE_EXE_LINKER_FLAGS=$ld_flags" "-DCMAKE_SHARED_LINKER_FLAGS=$ld_flags"
    "-DCMAKE_MODULE_LINKER_FLAGS=$ld_flags")

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S "$src_dir" -B "$build_dir" -G Ninja "${options[@]}"
else
    # The same options again: a folder made by any of the scripts keeps them, and one configured otherwise
    # takes them over (and is rebuilt once).
    cmake -S "$src_dir" -B "$build_dir" "${options[@]}" >/dev/null
fi
cmake --build "$build_dir" --parallel "${TARVIK_JOBS:-$(nproc)}" "$@"
