# The README's screenpick example prints what screenpick prints: the example's command is
# run in a scratch folder holding the bundled sample, and its output compared with the
# lines the README shows under it.
#
#   cmake -DSOURCE=dir -DSCREENPICK=exe -DWORK=dir -P readme_example_check.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${SOURCE}/README.md lines)
set(command "")
set(shown "")
foreach(line IN LISTS lines)
  if(command STREQUAL "" AND line MATCHES "^    \\$ mkdir -p ([^ ]+) && build/default/bin/screenpick (.*)$")
    set(folder ${CMAKE_MATCH_1})
    set(command ${CMAKE_MATCH_2})
  elseif(NOT command STREQUAL "" AND line MATCHES "^    (.*)$")
    string(APPEND shown "${CMAKE_MATCH_1}\n")
  elseif(NOT command STREQUAL "")
    break()
  endif()
endforeach()
if(command STREQUAL "" OR shown STREQUAL "")
  message(FATAL_ERROR "README.md shows no screenpick example with its output")
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/${folder})
file(COPY ${SOURCE}/examples/astronaut.ppm DESTINATION ${WORK}/examples)
separate_arguments(arguments UNIX_COMMAND "${command}")
execute_process(COMMAND ${SCREENPICK} ${arguments} WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE status OUTPUT_VARIABLE printed ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT printed STREQUAL shown)
  message(FATAL_ERROR "screenpick ${command} (status ${status}) printed\n${printed}${err}\nbut README.md shows\n${shown}")
endif()
file(REMOVE_RECURSE ${WORK})
