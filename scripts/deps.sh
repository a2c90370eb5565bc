#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
# Usage: scripts/deps.sh [extra-package...]
set -euo pipefail

# The second line is what the end-to-end tests need: a virtual display, a private D-Bus session and the
# accessibility bus, and the X library its screenshots are taken with.
packages=(g++ make cmake ninja-build dpkg-dev qt6-base-dev qt6-base-private-dev qt6-svg-dev libqt6svg6 fonts-dejavu-core libbenchmark-dev
    xvfb xauth dbus-daemon at-spi2-core libatspi2.0-dev libx11-dev pkg-config "$@")

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        sudo_cmd=(sudo)
    else
        echo "error: these packages are missing and this user cannot install them: ${missing[*]}" >&2
        echo "       run as root, or: apt-get install ${missing[*]}" >&2
        exit 1
    fi
fi
export DEBIAN_FRONTEND=noninteractive
if ! "${sudo_cmd[@]}" apt-get update -qq; then
    echo "error: apt-get update failed; check the network or the package sources" >&2
    exit 1
fi
if ! "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
    echo "error: could not install: ${missing[*]}" >&2
    exit 1
fi
