# Cross build for 64-bit big-endian IBM Z (Debian s390x):
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain/s390x.cmake
set(TARNOLEX_TRIPLET s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TARNOLEX_DEBARCH s390x)
set(TARNOLEX_LOADER /lib/ld64.so.1)
set(TARNOLEX_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
