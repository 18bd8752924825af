# The Debian package, made by `cpack -G DEB` in a build folder (scripts/package.sh).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME marvex-sample-program)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "drive a Marvex output board over a serial line")
# The summary line comes before it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[A desktop tool with which an operator composes SCPI-style text commands for
a Marvex output board, sends them over a serial line and watches all traffic
in a monitor pane. When a port will not open, it says why: the group to
join, the program that holds the device, or that the device is gone.
The interface is in Japanese. A simulated board, marvex-board-sim, answers
the board's command set on a pseudo-terminal, so that the program can be
tried without a board; the menu offers the program with it.]])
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

# What Debian's policy asks of every package beside the program: the copyright in the
# machine-readable format and the Debian changelog, under the package's documentation folder.
set(MARVEX_PACKAGE_DOC share/doc/${CPACK_PACKAGE_NAME})
install(FILES data/debian/copyright DESTINATION ${MARVEX_PACKAGE_DOC})
install(FILES data/debian/changelog DESTINATION ${MARVEX_PACKAGE_DOC} RENAME changelog.Debian)
install(FILES data/debian/lintian-overrides DESTINATION share/lintian/overrides
        RENAME ${CPACK_PACKAGE_NAME})
# Compresses the changelog and the manual page and drops the sections that only the compiler's
# name fills, in the files staged for the package.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianFiles.cmake)
set(CPACK_MARVEX_STRIP ${CMAKE_STRIP})
set(CPACK_MARVEX_PACKAGE_DOC ${MARVEX_PACKAGE_DOC})
include(CPack)
