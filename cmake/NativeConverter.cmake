# screenconv_native_converter(<variable>): the native converter that a WebAssembly build's
# tests compare their bytes with. SCREENCONV_NATIVE_EXE names one already built; when it is
# empty, this build makes its own from the same sources with the machine's compiler, in
# ${PROJECT_BINARY_DIR}/native, so the WebAssembly workflows need no other build first.
# <variable> is set to its path; the target screenconv_native builds it.
function(screenconv_native_converter variable)
  set(SCREENCONV_NATIVE_EXE "" CACHE FILEPATH
    "A native converter to compare the WebAssembly build with (empty: build one)")
  if(TARGET screenconv_native)
  elseif(SCREENCONV_NATIVE_EXE)
    add_custom_target(screenconv_native)
  else()
    include(ExternalProject)
    set(native_dir ${PROJECT_BINARY_DIR}/native)
    # The emscripten environment must not reach the machine's compiler.
    ExternalProject_Add(screenconv_native
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${native_dir}
      CMAKE_GENERATOR Ninja
      CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DSCREENCONV_SCREENPREP=OFF
        -DCMAKE_TOOLCHAIN_FILE= -DCMAKE_CXX_COMPILER=c++
      BUILD_COMMAND ${CMAKE_COMMAND} --build ${native_dir} --target screenconv
      BUILD_ALWAYS ON
      BUILD_BYPRODUCTS ${native_dir}/bin/screenconv
      INSTALL_COMMAND "")
  endif()
  if(SCREENCONV_NATIVE_EXE)
    set(${variable} ${SCREENCONV_NATIVE_EXE} PARENT_SCOPE)
  else()
    set(${variable} ${PROJECT_BINARY_DIR}/native/bin/screenconv PARENT_SCOPE)
  endif()
endfunction()
