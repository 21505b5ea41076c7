# The Debian package, made by "cpack -G DEB" in a build tree: tarnolex with
# the layout of cmake/install.cmake under /usr, its Depends computed from the
# programs' shared libraries (dpkg-shlibdeps, from dpkg-dev): tarnolex-weekly
# brings in libarchive's. unar reads the ARC and ARJ archives for the runner.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnolex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tarnolex developers")
set(CPACK_PACKAGE_CONTACT "Tarnolex developers <developers@tarnolex.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "maintain FidoNet nodelists: nodediffs, CRC, listings, reductions")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "unar, zip")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The summary is the first line of the Description; this is the text after it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Tarnolex keeps a BBS's FidoNet nodelist up to date, run from cron or a batch
file after the week's files have arrived. It applies every pending weekly
nodediff by itself, verifies the CRC-16 stated on a nodelist's first line,
writes node listings in plain text or ANSI colour, and cuts a nodelist down
to one zone or one region with a CRC of its own. New and reduced nodelists
can be packed by an archiver. A new file appears whole or not at all; the
old nodelist is never changed. Messages are in French.
.
tarnolex-weekly runs the weekly update, check and reduction for cron.")

# A cross build (cmake/toolchain/): the package is the target's, and
# dpkg-shlibdeps, which cpack runs, reads the target's libraries, those of
# its multiarch packages (libc6:arm64, ...), as dpkg-architecture names them
# for that host architecture.
if(CMAKE_CROSSCOMPILING AND TARNOLEX_DEBARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TARNOLEX_DEBARCH})
  file(WRITE ${CMAKE_BINARY_DIR}/cpack-host.cmake "set(ENV{DEB_HOST_ARCH} ${TARNOLEX_DEBARCH})\n")
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/cpack-host.cmake)
endif()

include(CPack)
