# Cross build for 32-bit ARM with hardware floating point (Raspberry Pi OS 32-bit, Debian armhf):
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain/armhf.cmake
set(TARNOLEX_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(TARNOLEX_DEBARCH armhf)
set(TARNOLEX_LOADER /lib/ld-linux-armhf.so.3)
set(TARNOLEX_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
