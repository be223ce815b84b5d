# Cross build for 32-bit ARM Linux with hardware floating point (Debian's
# and Raspberry Pi OS's armhf: ARMv7 and later, NEON chosen at run time)
# with Debian's g++-arm-linux-gnueabihf; tests run under qemu-arm.

set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(MORVALIN_CROSS_TRIPLET arm-linux-gnueabihf)
set(MORVALIN_QEMU_NAME qemu-arm)
set(MORVALIN_DEB_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
