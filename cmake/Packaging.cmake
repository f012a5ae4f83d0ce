# Debian packages (scripts/package.sh): kelmo-urnix and kelmo-mensor, installed where Debian
# puts such files. Run from a build tree, the programs still find everything beside themselves.
include(GNUInstallDirs)

set(KELMO_DEPLOY ${PROJECT_SOURCE_DIR}/deploy)
set(pkg_out ${CMAKE_BINARY_DIR}/pkg)
file(MAKE_DIRECTORY ${pkg_out})
# Debian wants the changelog compressed without a timestamp.
add_custom_command(OUTPUT ${pkg_out}/changelog.Debian.gz
  COMMAND gzip -9nc ${KELMO_DEPLOY}/debian/changelog > ${pkg_out}/changelog.Debian.gz
  DEPENDS ${KELMO_DEPLOY}/debian/changelog VERBATIM)
add_custom_target(kelmo_package_docs ALL DEPENDS ${pkg_out}/changelog.Debian.gz)

if(KELMO_URNIX)
  install(TARGETS urnix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT urnix)
  set(urnix_share ${CMAKE_INSTALL_DATADIR}/kelmo-urnix)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/urnix/web/ DESTINATION ${urnix_share}/web COMPONENT urnix)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/urnix/files/css/ DESTINATION ${urnix_share}/files/css
    COMPONENT urnix)
  install(FILES ${KELMO_NODE_MODULES}/sweetalert2/dist/sweetalert2.all.min.js
    ${KELMO_NODE_MODULES}/sweetalert2/dist/sweetalert2.min.css
    DESTINATION ${urnix_share}/vendor/sweetalert2 COMPONENT urnix)
  # Font Awesome 4.7 is Debian's own package.
  file(CREATE_LINK ../../fonts-font-awesome ${pkg_out}/font-awesome SYMBOLIC)
  install(FILES ${pkg_out}/font-awesome DESTINATION ${urnix_share}/vendor COMPONENT urnix)
  install(FILES ${KELMO_DEPLOY}/ini.conf.example DESTINATION ${urnix_share} COMPONENT urnix)
  install(FILES ${KELMO_DEPLOY}/debian/kelmo-urnix.service DESTINATION /lib/systemd/system
    COMPONENT urnix)
  install(FILES ${KELMO_DEPLOY}/haproxy.cfg DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelmo-urnix/examples
    COMPONENT urnix)
  install(FILES ${KELMO_DEPLOY}/debian/copyright ${pkg_out}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelmo-urnix COMPONENT urnix)
endif()

if(KELMO_MENSOR)
  install(TARGETS mensor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT mensor)
  install(FILES ${ZEREZAV_PAGE_SCRIPT} DESTINATION ${CMAKE_INSTALL_DATADIR}/kelmo-mensor
    COMPONENT mensor)
  install(FILES ${KELMO_DEPLOY}/kelmo-mensor.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
    COMPONENT mensor)
  install(FILES ${KELMO_DEPLOY}/kelmo-mensor-autostart.desktop DESTINATION /etc/xdg/autostart
    RENAME kelmo-mensor.desktop COMPONENT mensor)
  install(FILES ${KELMO_DEPLOY}/kelmo-mensor.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT mensor)
  install(FILES ${KELMO_DEPLOY}/debian/copyright ${pkg_out}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelmo-mensor COMPONENT mensor)
  # Files under /etc are the administrator's: kept on upgrade when changed.
  file(WRITE ${pkg_out}/mensor/conffiles "/etc/xdg/autostart/kelmo-mensor.desktop\n")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelmo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kelmo developers <dev@kelmo.example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL)
if(KELMO_URNIX)
  list(APPEND CPACK_COMPONENTS_ALL urnix)
endif()
if(KELMO_MENSOR)
  list(APPEND CPACK_COMPONENTS_ALL mensor)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

set(CPACK_DEBIAN_URNIX_PACKAGE_NAME kelmo-urnix)
set(CPACK_DEBIAN_URNIX_PACKAGE_SECTION web)
# DejaVu: the closing report's fonts.
set(CPACK_DEBIAN_URNIX_PACKAGE_DEPENDS
    "adduser, fonts-font-awesome (>= 4.7), fonts-dejavu-core, init-system-helpers (>= 1.54~)")
# Urnix faces the network through HAProxy (examples/haproxy.cfg).
set(CPACK_DEBIAN_URNIX_PACKAGE_RECOMMENDS "haproxy")
set(CPACK_DEBIAN_URNIX_DESCRIPTION "voting web server of a members' association
Urnix serves a mobile page on port 5425 where an operator finds a member by
registration number, records the member's vote once and sees the tally. It
keeps one connection per browser session to the association's Firebird
database, set in /etc/kelmo/ini.conf, and runs as the kelmo-urnix service.")
set(CPACK_DEBIAN_URNIX_PACKAGE_CONTROL_EXTRA
  ${KELMO_DEPLOY}/debian/urnix/postinst ${KELMO_DEPLOY}/debian/urnix/prerm
  ${KELMO_DEPLOY}/debian/urnix/postrm)
set(CPACK_DEBIAN_URNIX_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_MENSOR_PACKAGE_NAME kelmo-mensor)
set(CPACK_DEBIAN_MENSOR_PACKAGE_SECTION net)
# The Firebird plugin, which the linker does not see, and the browser Mensor drives (Debian's
# chromium, kept up to date by the security archive).
set(CPACK_DEBIAN_MENSOR_PACKAGE_DEPENDS "libqt6sql6-ibase, chromium")
# The same source's old headless build, for machines short of memory ("Navegador").
set(CPACK_DEBIAN_MENSOR_PACKAGE_SUGGESTS "chromium-headless-shell")
set(CPACK_DEBIAN_MENSOR_DESCRIPTION "WhatsApp queue sender of a members' association
Mensor sits in the notification area, keeps one WhatsApp account logged in
through WhatsApp Web in the system's Chromium, and sends
the texts and files that other programs put in the queue table of the
association's Firebird database. Each user's settings and login live in
~/.local/share/kelmo-mensor.")
set(CPACK_DEBIAN_MENSOR_PACKAGE_CONTROL_EXTRA ${pkg_out}/mensor/conffiles)
set(CPACK_DEBIAN_MENSOR_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
