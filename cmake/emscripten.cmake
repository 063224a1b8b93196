# The Emscripten toolchain wherever it is installed (Debian's package, emsdk or a build of
# one's own): em-config names its root, which holds the toolchain file Emscripten ships.
find_program(SCREENCONV_EM_CONFIG NAMES em-config em-config.py)
if(NOT SCREENCONV_EM_CONFIG)
  message(FATAL_ERROR "Emscripten's em-config is not on PATH: tools/setup test installs emscripten")
endif()
execute_process(COMMAND ${SCREENCONV_EM_CONFIG} EMSCRIPTEN_ROOT
  OUTPUT_VARIABLE screenconv_emscripten_root OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE screenconv_em_config_status)
set(screenconv_emscripten_toolchain ${screenconv_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake)
if(NOT screenconv_em_config_status EQUAL 0 OR NOT EXISTS ${screenconv_emscripten_toolchain})
  message(FATAL_ERROR "em-config EMSCRIPTEN_ROOT gave \"${screenconv_emscripten_root}\", "
    "which holds no cmake/Modules/Platform/Emscripten.cmake")
endif()
include(${screenconv_emscripten_toolchain})
