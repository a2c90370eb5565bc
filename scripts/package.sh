#!/usr/bin/env bash
# Builds the Debian packages: tarvik (the program, tarvik-cli, desktop entry, icons, AppStream metadata,
# man pages) and tarvik-emulator (the dongle emulator, its netsh stand-in, tarvik-emulated).
# Works from a clean clone; installs the missing Debian packages first (as root or with sudo).
#
# Usage: scripts/package.sh [BUILD_DIR [OUTPUT_DIR]]
#   BUILD_DIR   build folder (default: build-package, a Release build of its own). An existing, configured
#               build folder (the build/ of ./test.sh, for instance) is reused as it is configured: only
#               the programs and the man pages are built, not the tests.
#   OUTPUT_DIR  where the .deb files go (default: BUILD_DIR/packages); earlier tarvik packages there are
#               replaced.
# Prints the paths of the two packages, one a line, as its last output.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build_dir=${1:-build-package}
output_dir=${2:-$build_dir/packages}

# dpkg-shlibdeps (dpkg-dev) turns the linked libraries into the packages' dependencies; CPack needs file.
scripts/deps.sh dpkg-dev file

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVIK_BENCH=OFF
else
    # Picks up changes of the install rules; the folder keeps its own options.
    cmake -S "$root" -B "$build_dir" >/dev/null
fi
cmake --build "$build_dir" --parallel "${TARVIK_JOBS:-$(nproc)}" \
    --target tarvik tarvik-cli tarvik-emulator tarvik-netsh tarvik_man_pages

mkdir -p "$output_dir"
output_dir=$(cd "$output_dir" && pwd)
rm -f "$output_dir"/tarvik_*.deb* "$output_dir"/tarvik-emulator_*.deb*
# CPack stages each package below its own working folder inside OUTPUT_DIR (_CPack_Packages).
cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$output_dir"
rm -rf "$output_dir/_CPack_Packages"

packages=("$output_dir"/tarvik_*.deb "$output_dir"/tarvik-emulator_*.deb)
for package in "${packages[@]}"; do
    if [ ! -f "$package" ]; then
        echo "error: CPack did not write $package" >&2
        exit 1
    fi
done
printf '%s\n' "${packages[@]}"
