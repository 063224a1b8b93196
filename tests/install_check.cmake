# Installs the build into PREFIX and checks that every tool and manual page lands where a
# user's shell and man(1) look for them, and that the installed tools run.
# VERSION: the project's version.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
include(GNUInstallDirs)
# TOOLS: the tools built, separated by commas.
string(REPLACE "," ";" TOOLS "${TOOLS}")
foreach(tool ${TOOLS})
  set(exe ${PREFIX}/${CMAKE_INSTALL_BINDIR}/${tool})
  if(NOT EXISTS ${exe} OR IS_DIRECTORY ${exe})
    message(FATAL_ERROR "${exe} is not installed")
  endif()
  # Wrong argument counts end with status 1, which shows the installed program runs.
  execute_process(COMMAND ${exe} RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL 1)
    message(FATAL_ERROR "${exe} without arguments gave ${status}, not 1")
  endif()
  set(page ${PREFIX}/${CMAKE_INSTALL_MANDIR}/man1/${tool}.1)
  if(NOT EXISTS ${page})
    message(FATAL_ERROR "${page} is not installed")
  endif()
  # The footer names the version the tools were built as.
  file(STRINGS ${page} footer REGEX "^\\.Os")
  if(NOT footer STREQUAL ".Os screenconv ${VERSION}")
    message(FATAL_ERROR "${page}'s footer is '${footer}', not screenconv ${VERSION}")
  endif()
endforeach()
foreach(form gpl hex pal)
  set(palette ${PREFIX}/${CMAKE_INSTALL_DATADIR}/screenconv/palettes/display.${form})
  if(NOT EXISTS ${palette})
    message(FATAL_ERROR "${palette} is not installed")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
