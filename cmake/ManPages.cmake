# screenconv_man_pages(<tool>...): the tools' manual pages from docs/man, built into
# ${PROJECT_BINARY_DIR}/man with the project's version in their footer, and installed for
# the tools this build makes (compressed with SCREENCONV_GZIP_DOCS). SCREENCONV_MAN_PAGES
# lists the built pages.
function(screenconv_man_pages)
  set(built)
  foreach(tool ${ARGN})
    set(source ${PROJECT_SOURCE_DIR}/docs/man/${tool}.1)
    set(page ${PROJECT_BINARY_DIR}/man/${tool}.1)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -DIN=${source} -DOUT=${page} -DVERSION=${PROJECT_VERSION}
        -P ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
      DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
      COMMENT "Manual page ${tool}(1)")
    list(APPEND built ${page})
    set(installed ${page})
    if(SCREENCONV_GZIP_DOCS)
      set(installed ${page}.gz)
      add_custom_command(OUTPUT ${installed}
        COMMAND ${GZIP} -n -9 -c ${page} > ${installed}
        DEPENDS ${page})
      list(APPEND built ${installed})
    endif()
    if(TARGET ${tool})
      install(FILES ${installed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${built})
  list(FILTER built EXCLUDE REGEX "[.]gz$")
  set(SCREENCONV_MAN_PAGES ${built} PARENT_SCOPE)
endfunction()
