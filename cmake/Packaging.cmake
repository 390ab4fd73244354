# The Debian package (cpack -G DEB, run by scripts/package.sh): what `cmake --install` puts under
# /usr, plus maintainer scripts that enter the bundled instrument in the machine-wide catalogue
# and refresh the desktop's MIME and application databases.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvessa)
set(CPACK_PACKAGE_VENDOR Belcano)
set(CPACK_PACKAGE_CONTACT "Tarvessa developers <tarvessa@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "standalone host for a VST 2 software instrument")
set(CPACK_PACKAGE_DESCRIPTION "Tarvessa Standalone loads a VST 2.x instrument plug-in by name from the \
catalogue of installed instruments, plays it from every MIDI input through JACK or ALSA, shows its \
editor in a window and keeps a window's state in a .tavdoc document. The Tarvessa synthesizer \
comes with it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from dpkg-shlibdeps; Qt's X11 platform plug-in is loaded at run time, so
# nothing links it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# A JACK server to play through, Qt's own texts (standard buttons) in French and Japanese, and
# the tools the maintainer scripts refresh the desktop's databases with.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "jackd2, qt6-translations-l10n, shared-mime-info, desktop-file-utils")

set(TARVESSA_PACKAGE_PROGRAM ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tarvessa)
set(TARVESSA_PACKAGE_INSTRUMENT_DIR ${CPACK_PACKAGING_INSTALL_PREFIX}/${TARVESSA_INSTRUMENT_INSTALL_DIR})
set(TARVESSA_PACKAGE_DATA_DIR ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR})
# postinst and postrm share the refresh of the desktop's databases.
file(READ ${PROJECT_SOURCE_DIR}/packaging/debian/refresh-desktop.sh tarvessa_refresh_desktop)
string(CONFIGURE "${tarvessa_refresh_desktop}" TARVESSA_REFRESH_DESKTOP @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/refresh-desktop.sh)
set(tarvessa_maintainer_scripts)
foreach(script postinst prerm postrm)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/${script}.in
                 ${PROJECT_BINARY_DIR}/packaging/debian/${script} @ONLY)
  list(APPEND tarvessa_maintainer_scripts ${PROJECT_BINARY_DIR}/packaging/debian/${script})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${tarvessa_maintainer_scripts})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
