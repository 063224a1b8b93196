# Runs the WebAssembly converter under node and the native one on the same picture, and
# checks that they agree on everything a user sees: exit status, progress lines, preview
# and screen file.
#
#   cmake -DNODE=node -DWASM=screenconv.js -DNATIVE=screenconv -DSOURCE=base -DWORK=dir -P wasm_check.cmake
if(NOT EXISTS ${NATIVE})
  message(FATAL_ERROR "no native converter at ${NATIVE}")
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${NODE} ${WASM} ${SOURCE} ${WORK}/wasm-preview ${WORK}/wasm.scr
  RESULT_VARIABLE wasm_status OUTPUT_FILE ${WORK}/wasm.txt)
execute_process(COMMAND ${NATIVE} ${SOURCE} ${WORK}/native-preview ${WORK}/native.scr
  RESULT_VARIABLE native_status OUTPUT_FILE ${WORK}/native.txt)
if(NOT wasm_status EQUAL 0 OR NOT native_status EQUAL 0)
  message(FATAL_ERROR "exit status: WebAssembly ${wasm_status}, native ${native_status}")
endif()
foreach(pair "wasm.txt;native.txt" "wasm-preview.ppm;native-preview.ppm" "wasm.scr;native.scr")
  list(GET pair 0 wasm_file)
  list(GET pair 1 native_file)
  file(SHA256 ${WORK}/${wasm_file} wasm_hash)
  file(SHA256 ${WORK}/${native_file} native_hash)
  if(NOT wasm_hash STREQUAL native_hash)
    message(FATAL_ERROR "${wasm_file} differs from ${native_file} (kept in ${WORK})")
  endif()
endforeach()
file(READ ${WORK}/native.txt progress)
if(progress STREQUAL "")
  message(FATAL_ERROR "no progress lines at all")
endif()
file(REMOVE_RECURSE ${WORK})
