#!/usr/bin/env bash
# Installs what is missing, builds, and renders the README's pictures into docs/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
QT_QPA_PLATFORM=offscreen exec "$build_dir/marvex_screenshots" "$repo/docs"
