# Installation and the Debian package (./dev package). The programs look for
# their sounds and help file beside themselves first, then in the data folder
# (MOVELOG_DATA_DIR, cmake/MovelogProgramFiles.cmake) installed here.
set(MOVELOG_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/movelog)

# The help viewer the station starts sits beside it.
install(TARGETS movelog movelog-help movelog-admin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${MOVELOG_PROGRAM_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/movelog)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/movelog.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/movelog.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
  DESTINATION ${MOVELOG_DOC_DIR})

# Audit anchors on a schedule: a timer per site folder runs movelog-admin
# audit anchor as the account movelog-anchor, which the package makes.
set(MOVELOG_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
configure_file(${PROJECT_SOURCE_DIR}/packaging/movelog-audit-anchor@.service.in
  ${CMAKE_BINARY_DIR}/systemd/movelog-audit-anchor@.service @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/systemd/movelog-audit-anchor@.service
  ${PROJECT_SOURCE_DIR}/packaging/movelog-audit-anchor@.timer
  DESTINATION lib/systemd/system)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/movelog-sysusers.conf
  DESTINATION lib/sysusers.d RENAME movelog.conf)

# Manual pages: the station's and its help viewer's are written by hand, the site tool's is made from
# its --help text so the two never disagree.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
find_program(HELP2MAN_EXECUTABLE help2man)
set(MOVELOG_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(MOVELOG_MAN_PAGES)
foreach(page movelog movelog-help)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/${page}.1 ${MOVELOG_MAN_DIR}/${page}.1 @ONLY)
  add_custom_command(OUTPUT ${MOVELOG_MAN_DIR}/${page}.1.gz
    COMMAND ${GZIP_EXECUTABLE} -9nf -k ${MOVELOG_MAN_DIR}/${page}.1
    DEPENDS ${MOVELOG_MAN_DIR}/${page}.1)
  list(APPEND MOVELOG_MAN_PAGES ${MOVELOG_MAN_DIR}/${page}.1.gz)
endforeach()
if(HELP2MAN_EXECUTABLE)
  add_custom_command(OUTPUT ${MOVELOG_MAN_DIR}/movelog-admin.1.gz
    COMMAND ${HELP2MAN_EXECUTABLE} --no-info --version-string=${PROJECT_VERSION}
            --name "make and look after a Movelog site" --section 1
            --output ${MOVELOG_MAN_DIR}/movelog-admin.1 $<TARGET_FILE:movelog-admin>
    COMMAND ${GZIP_EXECUTABLE} -9nf ${MOVELOG_MAN_DIR}/movelog-admin.1
    DEPENDS movelog-admin)
  list(APPEND MOVELOG_MAN_PAGES ${MOVELOG_MAN_DIR}/movelog-admin.1.gz)
endif()
add_custom_target(movelog_man_pages ALL DEPENDS ${MOVELOG_MAN_PAGES})
install(FILES ${MOVELOG_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The changelog every binary package carries (a native package's name).
string(TIMESTAMP MOVELOG_BUILD_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${CMAKE_BINARY_DIR}/changelog
  "movelog (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
  "  * Release ${PROJECT_VERSION}.\n\n"
  " -- Movelog developers <movelog@example.org>  ${MOVELOG_BUILD_DATE}\n")
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND ${GZIP_EXECUTABLE} -9nf -k ${CMAKE_BINARY_DIR}/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/changelog)
add_custom_target(movelog_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${MOVELOG_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME movelog)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Movelog developers <movelog@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "inmate location scan station of a jail-management suite")
# One bracket argument, wrapped for dpkg, and no semicolon in it: CMake reads
# one as a list separator. The package check reads it back from the .deb.
set(CPACK_PACKAGE_DESCRIPTION [[
Records where every booked inmate is inside a detention facility. At a scan
station an officer types or scans a booking number, sees the booking and the
inmate's photograph, and checks the inmate in or out of a location. Several
stations share one site, whose databases are embedded SQLite files in a
shared folder, or live on a PostgreSQL server or on SQL Server.

The package holds the scan station (movelog), its help viewer (movelog-help),
the site tool movelog-admin, which makes sites and looks after their users,
access levels and audit trail, their manual pages, the station's sounds and
help file, and a desktop entry.]])
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# What dpkg-deb must show, for ./dev package to compare.
file(WRITE ${CMAKE_BINARY_DIR}/package-description.txt
  "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}\n")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the SQL drivers, the
# windowing plug-in, sound output, the dictionary and the mail starter.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libqt6sql6-sqlite, libqt6sql6-odbc, tdsodbc, qt6-qpa-plugins, libqt6multimedia6, hunspell-en-us, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6sql6-psql, gstreamer1.0-plugins-good")
# Makes the anchor account (systemd-sysusers, or adduser without systemd).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
