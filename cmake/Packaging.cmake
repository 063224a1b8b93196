# The Debian package and the tarball, made by CPack from the installed tree (the package
# preset installs under /usr). The package's library dependencies, libvips's among them,
# are worked out from the binaries by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME screenconv)
set(CPACK_PACKAGE_VENDOR "The screenconv developers")
set(CPACK_PACKAGE_CONTACT ${SCREENCONV_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "photos to four-colour screens of a sixteen-colour palette")
set(CPACK_PACKAGE_DESCRIPTION "screenconv turns a 320 x 200 picture into a four-colour screen image for a
display whose colours come from a fixed palette of sixteen: it scores every
colour set the screen admits by error diffusion in linear light and keeps the
best. screenprep prepares a photo for it, screenpick goes from a photo to the
screen file and a PNG preview in one step, and screendecode turns a screen file
back into a picture.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The package's own revision, so the version reads as upstream's 1.0.0 packaged once.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
