#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite headless.
# With --sanitize the suite is built with AddressSanitizer and UndefinedBehaviorSanitizer, with
# --tsan with ThreadSanitizer.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Debian's Qt is built without ThreadSanitizer: what its own code copies and frees is not seen
# with the atomics that order it, so only the accesses of this project's code are judged (the
# locks Qt takes through pthread still count). The programs the tests start exec at once after
# the fork, so the fork of a process with threads is allowed. The suppressions say each why.
export TSAN_OPTIONS="halt_on_error=1:ignore_noninstrumented_modules=1:die_after_fork=0:suppressions=$repo/scripts/tsan.supp"
cd "$build_dir"
ctest --output-on-failure -j "$(nproc)"
