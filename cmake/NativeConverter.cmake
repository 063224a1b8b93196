# screenconv_native_converter(<variable> [SCREENPICK <screenpick-variable>]): the native
# converter that a WebAssembly build's tests compare their bytes with. SCREENCONV_NATIVE_EXE
# names one already built (with SCREENPICK, screenpick is taken from beside it); when it is
# empty, this build makes its own from the same sources with the machine's compiler, in
# ${PROJECT_BINARY_DIR}/native, so the WebAssembly workflows need no other build first.
# With SCREENPICK that build makes native screenpick too (it needs libvips). <variable> is
# set to the converter's path, <screenpick-variable> to screenpick's; the target
# screenconv_native builds them.
function(screenconv_native_converter variable)
  cmake_parse_arguments(PARSE_ARGV 1 native "" "SCREENPICK" "")
  set(SCREENCONV_NATIVE_EXE "" CACHE FILEPATH
    "A native converter to compare the WebAssembly build with (empty: build one)")
  set(native_dir ${PROJECT_BINARY_DIR}/native)
  if(native_SCREENPICK)
    set(prep ON)
    set(targets screenconv screenpick)
  else()
    set(prep OFF)
    set(targets screenconv)
  endif()
  if(TARGET screenconv_native)
  elseif(SCREENCONV_NATIVE_EXE)
    add_custom_target(screenconv_native)
  else()
    include(ExternalProject)
    list(TRANSFORM targets PREPEND ${native_dir}/bin/ OUTPUT_VARIABLE byproducts)
    # The emscripten environment must not reach the machine's compiler.
    ExternalProject_Add(screenconv_native
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${native_dir}
      CMAKE_GENERATOR Ninja
      CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DSCREENCONV_SCREENPREP=${prep}
        -DCMAKE_TOOLCHAIN_FILE= -DCMAKE_CXX_COMPILER=c++
      BUILD_COMMAND ${CMAKE_COMMAND} --build ${native_dir} --target ${targets}
      BUILD_ALWAYS ON
      BUILD_BYPRODUCTS ${byproducts}
      INSTALL_COMMAND "")
  endif()
  if(SCREENCONV_NATIVE_EXE)
    set(${variable} ${SCREENCONV_NATIVE_EXE} PARENT_SCOPE)
    get_filename_component(native_bin ${SCREENCONV_NATIVE_EXE} DIRECTORY)
  else()
    set(${variable} ${native_dir}/bin/screenconv PARENT_SCOPE)
    set(native_bin ${native_dir}/bin)
  endif()
  if(native_SCREENPICK)
    set(${native_SCREENPICK} ${native_bin}/screenpick PARENT_SCOPE)
  endif()
endfunction()
