#!/usr/bin/env bash
# Builds the Debian packages: tarvik (the program and tarvik-cli of the linux flavour, the access service
# tarvik-access with its unit, desktop entry, icons, AppStream metadata,
# man pages, user guide) and tarvik-emulator (the dongle emulator, its netsh stand-in, tarvik-emulated).
# Works from a clean clone; installs the missing Debian packages first (as root or with sudo).
# The programs are built by scripts/build.sh, with the options of ./run.sh and ./test.sh and Debian's
# hardening flags, into the same folder; only the programs and the man pages are built, not the tests.
#
# Usage: scripts/package.sh [BUILD_DIR [OUTPUT_DIR]]
#   BUILD_DIR   build folder (default: build, the folder of ./run.sh and ./test.sh)
#   OUTPUT_DIR  where the .deb files go (default: BUILD_DIR/packages); earlier tarvik packages there are
#               replaced.
# Prints the paths of the two packages, one a line, as its last output.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build_dir=${1:-build}
output_dir=${2:-$build_dir/packages}

# dpkg-shlibdeps (dpkg-dev) turns the linked libraries into the packages' dependencies; CPack needs file.
scripts/deps.sh dpkg-dev file

# Never the sanitizer build: its programs need the sanitizers' run-time libraries.
if grep -q "^TARVIK_SANITIZE:BOOL=ON$" "$build_dir/CMakeCache.txt" 2>/dev/null; then
    echo "error: $build_dir is a sanitizer build; package from the build of ./test.sh (build) instead" >&2
    exit 1
fi
TARVIK_SANITIZE=0 scripts/build.sh "$build_dir" --target tarvik_package_programs tarvik-emulator tarvik-netsh tarvik_man_pages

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
