#!/usr/bin/env bash
# Checks the package that scripts/package.sh made in build-package/: it holds the program, the
# desktop entry, the icons and the AppStream metadata, it depends on what the program needs
# beyond its libraries, the desktop entry and the metadata are valid, and Debian's own checker,
# lintian, finds no error and no warning in it, while it does find a warning planted in a copy.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$repo/scripts/install-missing.sh"
install_missing desktop-file-utils appstream lintian

shopt -s nullglob
debs=("$repo"/build-package/*.deb)
if [ ${#debs[@]} -ne 1 ]; then
    echo "Expected one package in build-package/, found ${#debs[@]}" >&2
    exit 1
fi
deb="${debs[0]}"
id=jp.co.dravolt.MarvexSampleProgram
passed=0
failed=0

check() {
    local what="$1"
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        echo "FAILED: $what" >&2
        failed=$((failed + 1))
    fi
}

contents="$(dpkg-deb --contents "$deb" | awk '{ print $NF }')"
holds() { grep -qxF "$1" <<<"$contents"; }
for path in usr/bin/MarvexSampleProgram usr/bin/marvex-board-sim \
    usr/share/man/man1/marvex-board-sim.1.gz \
    "usr/share/applications/$id.desktop" "usr/share/applications/$id.SimulatedBoard.desktop" \
    "usr/share/metainfo/$id.metainfo.xml" \
    "usr/share/icons/hicolor/"{32x32,64x64,128x128,256x256}"/apps/$id.png"; do
    check "package holds /$path" holds "./$path"
done

depends="$(dpkg-deb --field "$deb" Depends)"
for package in libqt6serialport6 libqt6widgets6 qt6-qpa-plugins fonts-ipafont-gothic qt6-translations-l10n; do
    check "package depends on $package" grep -qE "(^|, )$package( |,|$)" <<<"$depends"
done

root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
dpkg-deb --extract "$deb" "$root"
check "desktop entry is valid" desktop-file-validate "$root/usr/share/applications/$id.desktop"
check "desktop entry with the simulated board is valid" \
    desktop-file-validate "$root/usr/share/applications/$id.SimulatedBoard.desktop"
check "AppStream metadata is valid" appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml"

# What lintian still shows as information is listed in the README.
check "lintian finds no error and no warning" lintian --fail-on error,warning "$deb"

# The same check refuses a package with a warning in it: the package again, with an empty file
# planted in its documentation folder.
planted_fails() {
    local planted="$root/planted" output
    dpkg-deb --raw-extract "$deb" "$planted"
    : >"$planted/usr/share/doc/marvex-sample-program/NOTES"
    dpkg-deb --root-owner-group --build "$planted" "$root/planted.deb" >/dev/null
    if output="$(lintian --fail-on error,warning "$root/planted.deb" 2>&1)"; then
        return 1
    fi
    grep -q '^W: marvex-sample-program: zero-byte-file-in-doc-directory' <<<"$output"
}
check "lintian fails on a planted warning" planted_fails

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
