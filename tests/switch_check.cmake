# The AUTO/ON/OFF switch, first on its own in a small project: what it decides from its
# default, the environment and what is there; then in the real project with libvips
# hidden from pkg-config, where SCREENCONV_SCREENPREP=ON must stop and name what is
# missing, and AUTO leave screenprep out with one line and configure.
#
#   cmake -DSOURCE=dir -DWORK=dir -P switch_check.cmake
file(REMOVE_RECURSE ${WORK})
file(WRITE ${WORK}/cases/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(switch_cases NONE)
include(${SOURCE}/cmake/SwitchOption.cmake)
set(have TRUE)
set(lack FALSE)
screenconv_switch(off_by_default S_OFF \"part off\" DEFAULT OFF NEEDS have MISSING a)
screenconv_switch(auto_has S_AUTO \"part auto\" NEEDS have MISSING a)
screenconv_switch(auto_lacks S_LACK \"part lacking\" NEEDS lack MISSING b)
screenconv_switch(from_environment S_ENV \"part from the environment\" DEFAULT OFF NEEDS have MISSING c)
message(STATUS \"decided: \${off_by_default} \${auto_has} \${auto_lacks} \${from_environment}\")
")
execute_process(COMMAND ${CMAKE_COMMAND} -E env S_ENV=AUTO
    ${CMAKE_COMMAND} -S ${WORK}/cases -B ${WORK}/cases/build
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "decided: OFF ON OFF ON"
    OR NOT out MATCHES "part lacking skipped: it needs b")
  message(FATAL_ERROR "the switch decided wrongly (status ${status}):\n${out}${err}")
endif()

foreach(setting ON AUTO)
  file(REMOVE_RECURSE ${WORK}/project)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/project -G Ninja -DBUILD_TESTING=OFF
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
