# Shared by the toolchain files of the Linux cross builds: Debian's cross
# compiler for MORVALIN_CROSS_TRIPLET, with the target's headers and
# libraries from the multiarch packages (libncurses-dev:ARCH and
# libgtest-dev:ARCH, under /usr/include and /usr/lib/TRIPLET) and the
# compiler's own C library under /usr/TRIPLET. The programs are run on this
# machine with qemu-user, named here as the emulator: CTest runs every test
# program through it, and the tests run the built program through it too.

set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${MORVALIN_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${MORVALIN_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${MORVALIN_CROSS_TRIPLET})

# The target's files only: the root, where the multiarch folders of the
# target stand beside this machine's own, and the cross C library; programs
# (qemu, the tools the tests call) are this machine's.
set(CMAKE_FIND_ROOT_PATH / /usr/${MORVALIN_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Libraries outside a multiarch folder (/usr/lib/libfiu.so) are this
# machine's, never the target's.
set(CMAKE_IGNORE_PATH /usr/lib /lib /usr/local/lib)

# Passed explicitly: nothing is registered with the kernel to run the
# target's programs.
find_program(MORVALIN_QEMU ${MORVALIN_QEMU_NAME} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${MORVALIN_QEMU})
