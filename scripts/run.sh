#!/usr/bin/env bash
# Installs what is missing, builds, and starts MarvexSampleProgram.
set -euo pipefail
# Only the program: a first run does not wait for the tests.
build_targets=(MarvexSampleProgram)
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
exec "$build_dir/MarvexSampleProgram"
