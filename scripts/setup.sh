#!/usr/bin/env bash
# Installs what the build needs from Debian's packages (only what is missing) and builds the
# program into build/ (or build-asan/ with --sanitize). Sourced by run.sh and test.sh; a script
# that sets build_targets first builds only those.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$repo/scripts/install-missing.sh"
packages=(cmake g++ make qt6-base-dev qt6-serialport-dev fonts-ipafont-gothic qt6-translations-l10n qt6-base-private-dev)

build() {
    local dir="$repo/build" options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
    if [ "${1:-}" = "--sanitize" ]; then
        dir="$repo/build-asan"
        options=(-DCMAKE_BUILD_TYPE=Debug -DMARVEX_SANITIZE=ON)
    fi
    cmake -S "$repo" -B "$dir" "${options[@]}" >/dev/null
    cmake --build "$dir" -j "$(nproc)" --target "${build_targets[@]:-all}"
    build_dir="$dir"
}

install_missing "${packages[@]}"
build "$@"
