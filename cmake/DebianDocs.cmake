# What a Debian package keeps beside the programs: the licence as copyright and the
# changelog compressed, in /usr/share/doc/screenconv. With SCREENCONV_GZIP_DOCS (the
# package preset sets it) the manual pages are compressed too, as Debian's policy asks.
# Whoever publishes the package names themselves here, with an address that reaches them.
set(SCREENCONV_MAINTAINER "The screenconv developers <screenconv@localhost>"
  CACHE STRING "The Debian package's maintainer: name and e-mail address")
option(SCREENCONV_GZIP_DOCS "Install the manual pages and the changelog compressed, as a Debian package has them" OFF)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
if(SCREENCONV_GZIP_DOCS)
  find_program(GZIP gzip REQUIRED)
  set(changelog ${PROJECT_BINARY_DIR}/doc/changelog.gz)
  add_custom_command(OUTPUT ${changelog}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
    COMMAND ${GZIP} -n -9 -c ${PROJECT_SOURCE_DIR}/CHANGELOG.md > ${changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
  # The package's own changelog, one entry for its one revision; the project's changes are
  # in changelog.gz.
  string(TIMESTAMP packaged "%a, %d %b %Y %H:%M:%S +0000" UTC)
  file(WRITE ${PROJECT_BINARY_DIR}/doc/changelog.Debian
    "screenconv (${PROJECT_VERSION}-1) unstable; urgency=medium\n\n"
    "  * Packaged from the project's own build (cmake --workflow --preset package).\n\n"
    " -- ${SCREENCONV_MAINTAINER}  ${packaged}\n")
  set(debian_changelog ${PROJECT_BINARY_DIR}/doc/changelog.Debian.gz)
  add_custom_command(OUTPUT ${debian_changelog}
    COMMAND ${GZIP} -n -9 -c ${PROJECT_BINARY_DIR}/doc/changelog.Debian > ${debian_changelog}
    DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog.Debian)
  add_custom_target(changelog ALL DEPENDS ${changelog} ${debian_changelog})
  install(FILES ${changelog} ${debian_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
