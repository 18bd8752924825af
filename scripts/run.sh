#!/usr/bin/env bash
# Installs what is missing, builds, and starts MarvexSampleProgram with a simulated board present
# (marvex-board-sim, on a pseudo-terminal of its own, listed in "PORT設定" after the machine's own
# devices); the board ends with the program. With --no-board, the program alone.
set -euo pipefail
with_board=1
if [ "${1:-}" = "--no-board" ]; then
    with_board=0
    shift
fi
# Only the program and the board: a first run does not wait for the tests.
build_targets=(MarvexSampleProgram marvex-board-sim)
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
if [ "$with_board" -eq 1 ]; then
    exec "$build_dir/marvex-board-sim" --with-program
fi
exec "$build_dir/MarvexSampleProgram"
