#!/usr/bin/env bash
# Installs what is missing, builds, and starts MarvexSampleProgram.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
exec "$build_dir/MarvexSampleProgram"
