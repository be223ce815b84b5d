# Cross build for 64-bit ARM Linux (Debian's arm64: Raspberry Pi 3 and later
# under a 64-bit system) with Debian's g++-aarch64-linux-gnu; tests run
# under qemu-aarch64.

set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(MORVALIN_CROSS_TRIPLET aarch64-linux-gnu)
set(MORVALIN_QEMU_NAME qemu-aarch64)
set(MORVALIN_DEB_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
