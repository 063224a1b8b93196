# The README's test command is what CI runs, word for word: the README's first indented
# command line that runs the test workflow must be a line of .ci/run.
#
#   cmake -DSOURCE=dir -P ci_command_check.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${SOURCE}/README.md commands REGEX "^    .*cmake --workflow --preset test")
if(NOT commands)
  message(FATAL_ERROR "README.md has no command line running the test workflow")
endif()
list(GET commands 0 command)
string(SUBSTRING "${command}" 4 -1 command)
file(STRINGS ${SOURCE}/.ci/run lines)
if(NOT command IN_LIST lines)
  message(FATAL_ERROR ".ci/run does not run the README's test command: ${command}")
endif()
