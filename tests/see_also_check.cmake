# Each manual page's SEE ALSO names every other tool's page.
#
#   cmake -DPAGES=page.1,page.1,... -P see_also_check.cmake
string(REPLACE "," ";" PAGES "${PAGES}")
foreach(page ${PAGES})
  file(READ ${page} text)
  string(REGEX MATCH "\n\\.Sh SEE ALSO\n(\\.Xr [^\n]*\n)*" see_also "${text}")
  foreach(other ${PAGES})
    get_filename_component(name ${other} NAME_WE)
    if(NOT other STREQUAL page AND NOT see_also MATCHES "\n\\.Xr ${name} 1")
      message(SEND_ERROR "${page}: SEE ALSO leaves out ${name}(1)")
    endif()
  endforeach()
endforeach()
