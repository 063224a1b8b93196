# screenconv_switch(<result> <option> "<what it builds>" [DEFAULT AUTO|ON|OFF]
#                   [NEEDS <variable>...] [MISSING "<what to install>"])
#
# A part of the build that needs something a machine may lack has a switch: OFF leaves the
# part out, AUTO builds it when every NEEDS variable is true and says in one line what it
# skipped otherwise, ON stops the configuration there instead, so a build that must have
# the part never passes without it. The switch's default comes from the environment
# variable of the same name, else DEFAULT (AUTO unless given). <result> is set in the
# caller's scope to ON or OFF: whether to build the part.
function(screenconv_switch result option what)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "DEFAULT;MISSING" "NEEDS")
  if(NOT "$ENV{${option}}" STREQUAL "")
    set(default "$ENV{${option}}")
  elseif(DEFINED arg_DEFAULT)
    set(default ${arg_DEFAULT})
  else()
    set(default AUTO)
  endif()
  set(${option} ${default} CACHE STRING "${what}: AUTO, ON or OFF")
  set_property(CACHE ${option} PROPERTY STRINGS AUTO ON OFF)
  if(NOT ${option} MATCHES "^(AUTO|ON|OFF)$")
    message(FATAL_ERROR "${option} is '${${option}}'; it takes AUTO, ON or OFF")
  endif()
  set(${result} OFF PARENT_SCOPE)
  if(${option} STREQUAL "OFF")
    return()
  endif()
  foreach(need ${arg_NEEDS})
    if(NOT ${need})
      if(${option} STREQUAL "ON")
        message(FATAL_ERROR "${option} is ON, but ${what} needs ${arg_MISSING} (tools/setup installs it)")
      endif()
      message(STATUS "${what} skipped: it needs ${arg_MISSING}")
      return()
    endif()
  endforeach()
  set(${result} ON PARENT_SCOPE)
endfunction()
