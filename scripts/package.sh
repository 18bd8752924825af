#!/usr/bin/env bash
# Builds the Debian package of MarvexSampleProgram with CPack into build-package/, after
# installing what the build needs from Debian's packages (only what is missing). Prints the
# package's path.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$repo/scripts/install-missing.sh"

# dpkg-dev brings dpkg-shlibdeps, with which CPack finds the libraries' packages; CPack looks at
# the program with file(1) first.
install_missing cmake g++ make qt6-base-dev qt6-serialport-dev dpkg-dev file

dir="$repo/build-package"
rm -f "$dir"/*.deb
# Debian's hardening flags, all of them: fortified functions, stack protection, read-only
# relocations bound at start-up.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
# Only the program and the simulated board are built: installing does not wait for the tests and
# tools.
cmake -S "$repo" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$dir" -j "$(nproc)" --target MarvexSampleProgram marvex-board-sim
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/*.deb
