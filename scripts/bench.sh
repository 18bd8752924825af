#!/usr/bin/env bash
# Installs what is missing, builds, and runs the receive-path benchmark headless.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
QT_QPA_PLATFORM=offscreen exec "$build_dir/marvex_bench" "$@"
