# Configures the project in a scratch folder with libvips hidden from pkg-config, and checks
# that SCREENCONV_SCREENPREP=ON stops there and names what is missing, while AUTO leaves
# screenprep out with one line and configures.
#
#   cmake -DSOURCE=dir -DWORK=dir -P switch_check.cmake
foreach(setting ON AUTO)
  file(REMOVE_RECURSE ${WORK})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -G Ninja -DBUILD_TESTING=OFF
      -DSCREENCONV_SCREENPREP=${setting} -DPKG_CONFIG_EXECUTABLE=/bin/false
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(setting STREQUAL "ON")
    if(status EQUAL 0 OR NOT err MATCHES "SCREENCONV_SCREENPREP is ON, but screenprep \\(and screenpick\\) needs libvips")
      message(FATAL_ERROR "ON without libvips configured (status ${status}):\n${out}${err}")
    endif()
  elseif(NOT status EQUAL 0 OR NOT out MATCHES "screenprep \\(and screenpick\\) skipped: it needs libvips")
    message(FATAL_ERROR "AUTO without libvips did not configure with a note (status ${status}):\n${out}${err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
