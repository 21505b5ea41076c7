# Cross build for 32-bit x86 (Debian i386); this kernel runs it natively, no emulator:
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain/i686.cmake
set(TARNOLEX_TRIPLET i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TARNOLEX_DEBARCH i386)
set(TARNOLEX_LOADER /lib/ld-linux.so.2)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
