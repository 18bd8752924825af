#!/usr/bin/env bash
# Checks the habits of the code: every tracked source formatted by .clang-format, and a build
# without a single warning (in build-strict/).
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$repo/scripts/install-missing.sh"
install_missing git clang-format cmake g++ make qt6-base-dev qt6-serialport-dev

cd "$repo"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
cmake -S "$repo" -B "$repo/build-strict" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$repo/build-strict" -j "$(nproc)"
echo "style: formatted, and built without warnings"
