# The hardening Debian gives its packages (dpkg-buildflags with
# hardening=+all), for every program of an ELF build: position-independent
# executables, stack protection, fortified C library calls, read-only
# relocations bound at start, and control-flow protection (x86-64), branch
# protection (64-bit ARM) and stack clash probes where the compiler has them.
# Each flag is checked before it is used, so that a compiler without one
# still builds. They harden the Linux program, an ELF file on the GNU C
# library; the Windows program is neither.

option(MORVALIN_HARDEN "Build with the hardening flags of Debian's packages" ON)
# What the build's programs get, for the package test: "none", or "full" in
# the optimised configurations and "unfortified" in the others ("static"
# when MORVALIN_STATIC links them fully statically, see CMakeLists.txt).
set(MORVALIN_HARDENING none)
if(NOT MORVALIN_HARDEN OR WIN32)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

# The fortified calls check sizes the optimiser works out, and the C
# library's headers warn when there is no optimiser; any _FORTIFY_SOURCE the
# compiler or the user's flags bring is replaced. Level 3 checks against
# sizes known only at run time too: the copies into the page blocks of the
# large-block reader are checked so. At level 2 a clang build checks no call
# at all, since the C library fortifies the printf family in C++ only with a
# builtin of g++.
set(MORVALIN_FORTIFY_LEVEL 3)
set(MORVALIN_OPTIMISED "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
set(MORVALIN_HARDENING "$<IF:${MORVALIN_OPTIMISED},full,unfortified>")

# -fPIE for every object, the core library's too: CMake would give a static
# library -fPIC, which treats every exported function as one another module
# may replace, and keeps the compiler from inlining it within its own file.
# A shared library (the test suite's preloaded one) keeps CMake's -fPIC and
# is not linked as an executable.
set(MORVALIN_SHARED_TARGET "$<IN_LIST:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY;MODULE_LIBRARY>")
set(MORVALIN_EXECUTABLE_ONLY -fPIE -pie)
# Branch protection is tried for 64-bit ARM alone: clang takes the flag for
# every processor and ignores it on the others.
set(MORVALIN_PROCESSOR_FLAGS -fcf-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(MORVALIN_PROCESSOR_FLAGS -mbranch-protection=standard)
endif()
foreach(flag -fPIE -fstack-protector-strong -fstack-clash-protection ${MORVALIN_PROCESSOR_FLAGS})
  string(MAKE_C_IDENTIFIER "MORVALIN_CXX_HAS${flag}" has_flag)
  check_cxx_compiler_flag(${flag} ${has_flag})
  if(${has_flag} AND flag IN_LIST MORVALIN_EXECUTABLE_ONLY)
    add_compile_options("$<$<NOT:${MORVALIN_SHARED_TARGET}>:${flag}>")
  elseif(${has_flag})
    add_compile_options(${flag})
  endif()
endforeach()
add_compile_options(
  "$<${MORVALIN_OPTIMISED}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${MORVALIN_FORTIFY_LEVEL}>")

foreach(flag -pie -Wl,-z,relro -Wl,-z,now)
  string(MAKE_C_IDENTIFIER "MORVALIN_LINKER_HAS${flag}" has_flag)
  check_linker_flag(CXX ${flag} ${has_flag})
  if(${has_flag} AND flag IN_LIST MORVALIN_EXECUTABLE_ONLY)
    add_link_options("$<$<NOT:${MORVALIN_SHARED_TARGET}>:${flag}>")
  elseif(${has_flag})
    add_link_options(${flag})
  endif()
endforeach()
