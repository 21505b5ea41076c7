# Shared part of the toolchain files beside it: a Debian cross compiler for
# TARNOLEX_TRIPLET, the target's libraries from Debian's multiarch packages
# (/usr/lib/<triplet>, e.g. libarchive-dev:arm64), and, where the target's
# programs cannot run on this machine, qemu-user as CMake's cross-compiling
# emulator: CTest starts the test binary through it and the tests start the
# program through it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TARNOLEX_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TARNOLEX_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TARNOLEX_TRIPLET})
# Programs (the emulator, dpkg-shlibdeps) come from this machine; libraries,
# headers and CMake packages only from the target's directories.
set(CMAKE_FIND_ROOT_PATH /usr/${TARNOLEX_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
if(TARNOLEX_QEMU)
  # Without the target's C library installed as a multiarch package, qemu
  # takes the cross compiler's copy (-L: the target's / is that directory).
  if(NOT EXISTS ${TARNOLEX_LOADER} AND EXISTS /usr/${TARNOLEX_TRIPLET}${TARNOLEX_LOADER})
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNOLEX_QEMU} -L /usr/${TARNOLEX_TRIPLET})
  else()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNOLEX_QEMU})
  endif()
endif()
