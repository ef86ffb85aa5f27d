# Installs the app under a standard prefix and builds a Debian package of it
# with CPack (`make package` at the top of the repository).
#
#   /usr/bin/tavro                     → ../lib/tavro/tavro
#   /usr/lib/tavro/tavro               the executable, page embedded
#   /usr/lib/tavro/host/host-serve.mjs the bundled host script
#   /usr/lib/tavro/tavro-host          → ../../bin/node (Debian's nodejs)
#   /usr/share/applications, metainfo, icons/hicolor, man, doc
#
# The executable finds the host beside itself after resolving /proc/self/exe,
# so the symlink on the PATH starts the packaged tier. The host runtime is the
# system's Node.js rather than a copy of the build machine's.
include(GNUInstallDirs)

set(TAVRO_APP_ID "app.tavrowin.desktop")
set(TAVRO_VERSION "${PROJECT_VERSION}")
set(TAVRO_LIB_DIR "${CMAKE_INSTALL_LIBDIR}/tavro")
set(CMAKE_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/tavro")
set(TAVRO_PACKAGING "${CMAKE_CURRENT_SOURCE_DIR}/packaging")
set(TAVRO_MAINTAINER "tavro developers <developers@tavrowin.app>")
set(TAVRO_STAGE "${CMAKE_BINARY_DIR}/packaging")

install(TARGETS tavro RUNTIME DESTINATION "${TAVRO_LIB_DIR}")
install(PROGRAMS "${TAVRO_HOST_SCRIPT}" DESTINATION "${TAVRO_LIB_DIR}/host")

# Relative links, made at build time and installed as they are.
file(MAKE_DIRECTORY "${TAVRO_STAGE}/links")
file(CREATE_LINK "../lib/tavro/tavro" "${TAVRO_STAGE}/links/tavro" SYMBOLIC)
file(CREATE_LINK "../../bin/node" "${TAVRO_STAGE}/links/tavro-host" SYMBOLIC)
install(FILES "${TAVRO_STAGE}/links/tavro" DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${TAVRO_STAGE}/links/tavro-host" DESTINATION "${TAVRO_LIB_DIR}")

# Desktop integration: the entry carries the identity the notifications use.
install(FILES "${TAVRO_PACKAGING}/${TAVRO_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
configure_file("${TAVRO_PACKAGING}/${TAVRO_APP_ID}.metainfo.xml" "${TAVRO_STAGE}/${TAVRO_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${TAVRO_STAGE}/${TAVRO_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${TAVRO_PACKAGING}/icons/${TAVRO_APP_ID}.svg" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")

# PNG sizes are drawn from the one SVG at build time.
find_program(TAVRO_RSVG rsvg-convert REQUIRED)
find_program(TAVRO_GZIP gzip REQUIRED)
set(TAVRO_ICON_PNGS "")
foreach(size 16 24 32 48 64 128 256 512)
  set(png "${TAVRO_STAGE}/icons/${size}x${size}/${TAVRO_APP_ID}.png")
  add_custom_command(
    OUTPUT "${png}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${TAVRO_STAGE}/icons/${size}x${size}"
    COMMAND ${TAVRO_RSVG} -w ${size} -h ${size} -o "${png}" "${TAVRO_PACKAGING}/icons/${TAVRO_APP_ID}.svg"
    DEPENDS "${TAVRO_PACKAGING}/icons/${TAVRO_APP_ID}.svg"
    VERBATIM)
  list(APPEND TAVRO_ICON_PNGS "${png}")
  install(FILES "${png}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()

# The manual page and the changelog, compressed the way Debian wants them.
string(TIMESTAMP TAVRO_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file("${TAVRO_PACKAGING}/tavro.1" "${TAVRO_STAGE}/tavro.1" @ONLY)
configure_file("${TAVRO_PACKAGING}/changelog.in" "${TAVRO_STAGE}/changelog" @ONLY)
foreach(doc tavro.1 changelog)
  add_custom_command(
    OUTPUT "${TAVRO_STAGE}/${doc}.gz"
    COMMAND ${TAVRO_GZIP} -9n -c "${TAVRO_STAGE}/${doc}" > "${TAVRO_STAGE}/${doc}.gz"
    DEPENDS "${TAVRO_STAGE}/${doc}"
    VERBATIM)
endforeach()
add_custom_target(tavro_package_files ALL DEPENDS ${TAVRO_ICON_PNGS} "${TAVRO_STAGE}/tavro.1.gz" "${TAVRO_STAGE}/changelog.gz")
install(FILES "${TAVRO_STAGE}/tavro.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${TAVRO_STAGE}/changelog.gz" "${TAVRO_PACKAGING}/copyright" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavro)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${TAVRO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop workspace for running AI coding agents on local projects")
set(CPACK_PACKAGE_DESCRIPTION "tavro opens a window in which you open projects, start agent sessions,
watch their runs stream in, answer permission prompts, work in terminals,
preview artifacts and documents, review changes and get desktop
notifications when a run needs you.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/../package")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "nodejs (>= 18)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dbus-user-session, fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
