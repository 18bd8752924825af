#!/usr/bin/env bash
# Installs what the build needs from Debian's packages (only what is missing) and builds the
# program into build/ (or build-asan/ with --sanitize). Sourced by run.sh and test.sh.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
packages=(cmake g++ make qt6-base-dev qt6-serialport-dev fonts-ipafont-gothic qt6-translations-l10n qt6-base-private-dev)

install_missing() {
    local missing=()
    for package in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

build() {
    local dir="$repo/build" options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
    if [ "${1:-}" = "--sanitize" ]; then
        dir="$repo/build-asan"
        options=(-DCMAKE_BUILD_TYPE=Debug -DMARVEX_SANITIZE=ON)
    fi
    cmake -S "$repo" -B "$dir" "${options[@]}" >/dev/null
    cmake --build "$dir" -j "$(nproc)"
    build_dir="$dir"
}

install_missing
build "$@"
