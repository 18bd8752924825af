# The Debian package, made by `cpack -G DEB` in a build folder (scripts/package.sh).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME marvex-sample-program)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "drive a Marvex output board over a serial line")
# The summary line comes before it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[A desktop tool with which an operator composes SCPI-style text commands for
a Marvex output board, sends them over a serial line and watches all traffic
in a monitor pane. When a port will not open, it says why: the group to
join, the program that holds the device, or that the device is gone.
The interface is in Japanese.]])
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MARVEX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${MARVEX_PROJECT_URL}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries come from dpkg-shlibdeps. The window needs a platform plugin, which Qt's GUI
# library only recommends; the Japanese faces and Qt's own Japanese texts are not libraries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-ipafont-gothic, qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
include(CPack)
