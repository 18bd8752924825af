#!/usr/bin/env bash
# Installs what the build needs from Debian's packages (only what is missing) and builds the
# program into build/ (build-asan/ with --sanitize, build-tsan/ with --tsan). Sourced by run.sh
# and test.sh; a script that sets build_targets first builds only those.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$repo/scripts/install-missing.sh"
packages=(cmake g++ make qt6-base-dev qt6-serialport-dev fonts-ipafont-gothic qt6-translations-l10n qt6-base-private-dev)

build() {
    local dir="$repo/build" options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
    case "${1:-}" in
    --sanitize)
        dir="$repo/build-asan"
        options=(-DCMAKE_BUILD_TYPE=Debug -DMARVEX_SANITIZE=ON)
        ;;
    --tsan)
        dir="$repo/build-tsan"
        options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARVEX_TSAN=ON)
        ;;
    esac
    cmake -S "$repo" -B "$dir" "${options[@]}" >/dev/null
    cmake --build "$dir" -j "$(nproc)" --target "${build_targets[@]:-all}"
    build_dir="$dir"
}

install_missing "${packages[@]}"
build "$@"
