# Makes the Debian package and the tarball as the package workflow does (the package
# preset's configuration, build and CPack generators), but in WORK, inside the test's own
# build tree: two checkouts, or two runs of the tests, never share a build. Then checks
# what the package holds and what it depends on, lints it, unpacks it into a scratch root
# and runs the unpacked screenpick --judge dither on the bundled sample: it must write
# exactly what the unpacked screenconv writes. Nothing is written outside WORK.
#
#   cmake -DSOURCE=dir -DWORK=dir -DLINTIAN=lintian -P package_check.cmake
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed (${status}):\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

# The source tree's own package build, a user's, is no business of this test's.
set(theirs ${SOURCE}/build/package)
file(GLOB_RECURSE before LIST_DIRECTORIES true ${theirs}/*)

# The build is kept between runs, as the workflow keeps build/package; what is made of it
# is made afresh.
file(REMOVE_RECURSE ${WORK}/packages ${WORK}/root ${WORK}/pick ${WORK}/conv)
set(build ${WORK}/build)
run(${CMAKE_COMMAND} --preset package -S ${SOURCE} -B ${build} WORKING_DIRECTORY ${SOURCE})
run(${CMAKE_COMMAND} --build ${build} --parallel 4)
run(${CMAKE_CPACK_COMMAND} -B ${WORK}/packages WORKING_DIRECTORY ${build})
file(GLOB debs ${WORK}/packages/screenconv_*.deb)
file(GLOB tarballs ${WORK}/packages/screenconv-*.tar.gz)
list(LENGTH debs count)
if(NOT count EQUAL 1 OR NOT tarballs)
  message(FATAL_ERROR "expected one package and a tarball, found: ${debs} ${tarballs}")
endif()

run(dpkg-deb --contents ${debs})
# The data folder, the palettes among it, is installed whole.
file(GLOB_RECURSE data RELATIVE ${SOURCE}/data ${SOURCE}/data/*)
list(TRANSFORM data PREPEND usr/share/screenconv/)
foreach(path ${data}
    usr/bin/screenconv usr/bin/screendecode usr/bin/screenprep usr/bin/screenpick
    usr/share/man/man1/screenconv.1.gz usr/share/man/man1/screendecode.1.gz
    usr/share/man/man1/screenprep.1.gz usr/share/man/man1/screenpick.1.gz
    usr/share/bash-completion/completions/screenpick usr/share/zsh/vendor-completions/_screenconv
    usr/share/fish/vendor_completions.d/screenpick.fish usr/share/fish/vendor_functions.d/__screenconv_complete.fish
    usr/share/doc/screenconv/copyright usr/share/doc/screenconv/changelog.gz
    usr/share/doc/screenconv/changelog.Debian.gz)
  string(FIND "${out}" " ./${path}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the package holds no ${path}:\n${out}")
  endif()
endforeach()
run(dpkg-deb --field ${debs} Depends)
if(NOT out MATCHES "libvips42")
  message(FATAL_ERROR "the package does not depend on libvips: ${out}")
endif()

# Only the placeholder maintainer address and the archive's bug-closing convention remain.
run(${LINTIAN} --fail-on error,warning
  --suppress-tags bogus-mail-host,bogus-mail-host-in-debian-changelog,initial-upload-closes-no-bugs ${debs})

file(MAKE_DIRECTORY ${WORK}/root ${WORK}/pick ${WORK}/conv)
run(dpkg -x ${debs} ${WORK}/root)
file(COPY ${SOURCE}/examples/astronaut.ppm DESTINATION ${WORK})
run(${WORK}/root/usr/bin/screenpick --judge dither -o ${WORK}/pick ${WORK}/astronaut.ppm)
run(${WORK}/root/usr/bin/screenconv ${WORK}/astronaut ${WORK}/conv/preview ${WORK}/conv/astronaut.scr)
file(SHA256 ${WORK}/pick/astronaut.scr picked)
file(SHA256 ${WORK}/conv/astronaut.scr converted)
if(NOT picked STREQUAL converted)
  message(FATAL_ERROR "the unpacked screenpick's screen file differs from screenconv's (kept in ${WORK})")
endif()
file(REMOVE_RECURSE ${WORK}/root ${WORK}/pick ${WORK}/conv ${WORK}/astronaut.ppm)
file(GLOB_RECURSE after LIST_DIRECTORIES true ${theirs}/*)
if(NOT before STREQUAL after OR (NOT before AND EXISTS ${theirs}))
  message(FATAL_ERROR "the package test wrote into ${theirs}, outside its build tree")
endif()
