# Cross build for 64-bit ARM (Raspberry Pi OS 64-bit, Debian arm64):
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain/arm64.cmake
set(TARNOLEX_TRIPLET aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TARNOLEX_DEBARCH arm64)
set(TARNOLEX_LOADER /lib/ld-linux-aarch64.so.1)
set(TARNOLEX_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
