# Installing the programs and their documents, and packaging them: on Linux
# morvalin and morvalin-batch with their manual pages in the usual places and
# a Debian package; for Windows a ZIP archive. `cmake --install <build>` and
# `cpack` in the build directory.

# The programs, each with its manual page doc/PROGRAM.1.
set(MORVALIN_PROGRAMS morvalin morvalin-batch)

if(WIN32)
  # The ZIP holds the programs, the README, the licence, and the manual pages
  # rendered as plain text (PROGRAM.txt) and the changelog, all with CR LF
  # line ends, side by side.
  find_program(MORVALIN_GROFF groff REQUIRED)
  set(MORVALIN_MANUAL_TEXTS)
  foreach(program IN LISTS MORVALIN_PROGRAMS)
    set(text ${PROJECT_BINARY_DIR}/doc/${program}.txt)
    add_custom_command(
      OUTPUT ${text}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
      COMMAND sh -c "'${MORVALIN_GROFF}' -t -man -Tascii -P-cbou \"$1\" | sed 's/$/\\r/' > \"$2\""
              render ${PROJECT_SOURCE_DIR}/doc/${program}.1 ${text}
      DEPENDS ${PROJECT_SOURCE_DIR}/doc/${program}.1
      COMMENT "Rendering the manual page of ${program} as text"
      VERBATIM)
    list(APPEND MORVALIN_MANUAL_TEXTS ${text})
  endforeach()
  add_custom_target(manual_text ALL DEPENDS ${MORVALIN_MANUAL_TEXTS})
  set(MORVALIN_CHANGELOG_TEXT ${PROJECT_BINARY_DIR}/doc/changelog.txt)
  add_custom_command(
    OUTPUT ${MORVALIN_CHANGELOG_TEXT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
    COMMAND sh -c "sed 's/$/\\r/' \"$1\" > \"$2\""
            render ${PROJECT_SOURCE_DIR}/doc/changelog ${MORVALIN_CHANGELOG_TEXT}
    DEPENDS ${PROJECT_SOURCE_DIR}/doc/changelog
    COMMENT "Writing the changelog with CR LF line ends"
    VERBATIM)
  add_custom_target(changelog_text ALL DEPENDS ${MORVALIN_CHANGELOG_TEXT})
  install(TARGETS ${MORVALIN_PROGRAMS} RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${MORVALIN_MANUAL_TEXTS}
          ${MORVALIN_CHANGELOG_TEXT} DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME morvalin)
  set(CPACK_PACKAGE_VENDOR "Morvalin developers")
  set(CPACK_PACKAGE_FILE_NAME morvalin-${PROJECT_VERSION}-win64)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
  return()
endif()

include(GNUInstallDirs)

# Directories get the usual modes whatever the umask, in an install tree and
# in the package alike.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS ${MORVALIN_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (the package's, or `cmake --install --strip`) drops the
# compilers' version notes too, which nothing reads at run time; the build
# tree's programs keep them.
foreach(program IN LISTS MORVALIN_PROGRAMS)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endforeach()

# Manual pages are installed compressed, as Debian wants them; -n leaves the
# name and time out of the header, so the same page gives the same bytes.
set(MORVALIN_MAN_PAGES_GZ)
foreach(program IN LISTS MORVALIN_PROGRAMS)
  set(page_gz ${PROJECT_BINARY_DIR}/doc/${program}.1.gz)
  add_custom_command(
    OUTPUT ${page_gz}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/doc/${program}.1
            ${PROJECT_BINARY_DIR}/doc/${program}.1
    COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/doc/${program}.1
    DEPENDS ${PROJECT_SOURCE_DIR}/doc/${program}.1
    COMMENT "Compressing the manual page of ${program}"
    VERBATIM)
  list(APPEND MORVALIN_MAN_PAGES_GZ ${page_gz})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${MORVALIN_MAN_PAGES_GZ})
install(FILES ${MORVALIN_MAN_PAGES_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Who answers for the package: the Maintainer field of the Debian package and
# the contact of its copyright file; doc/changelog signs its entries so too.
set(MORVALIN_MAINTAINER "Morvalin developers <morvalin@example.org>")

# The licence in Debian's machine-readable copyright format, made from
# LICENSE, and the changelog, compressed without name or time so that the
# same text gives the same bytes; Debian wants both in every package.
set(MORVALIN_DEB_DOC ${PROJECT_BINARY_DIR}/deb-doc)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE MORVALIN_LICENSE_TEXT)
# The permission and warranty paragraphs, each line indented by one blank and
# each empty line written as " .", as the format asks.
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" "" MORVALIN_LICENSE_TERMS
       "${MORVALIN_LICENSE_TEXT}")
string(REGEX REPLACE "\n+$" "" MORVALIN_LICENSE_TERMS "${MORVALIN_LICENSE_TERMS}")
string(REGEX REPLACE "\n\n" "\n.\n" MORVALIN_LICENSE_TERMS "${MORVALIN_LICENSE_TERMS}")
string(REGEX REPLACE "\n" "\n " MORVALIN_LICENSE_TERMS "${MORVALIN_LICENSE_TERMS}")
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${MORVALIN_LICENSE_TEXT}")
set(MORVALIN_COPYRIGHT_HOLDER "${CMAKE_MATCH_1}")
file(CONFIGURE OUTPUT ${MORVALIN_DEB_DOC}/copyright
  CONTENT "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}
Upstream-Contact: ${MORVALIN_MAINTAINER}

Files: *
Copyright: ${MORVALIN_COPYRIGHT_HOLDER}
License: Expat
 ${MORVALIN_LICENSE_TERMS}
")
set(MORVALIN_CHANGELOG_GZ ${MORVALIN_DEB_DOC}/changelog.gz)
add_custom_command(
  OUTPUT ${MORVALIN_CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/doc/changelog ${MORVALIN_DEB_DOC}/changelog
  COMMAND gzip -9nf ${MORVALIN_DEB_DOC}/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/doc/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${MORVALIN_CHANGELOG_GZ})
install(FILES ${MORVALIN_DEB_DOC}/copyright ${MORVALIN_CHANGELOG_GZ}
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The package alone holds lintian's overrides, for the tags the package earns
# on purpose, each with its reason; an install into a prefix has no use for
# them. CPack runs this script at its staging install, under DESTDIR, where
# the package's prefix is CPACK_PACKAGING_INSTALL_PREFIX.
set(MORVALIN_LINTIAN_OVERRIDES_SOURCE ${PROJECT_SOURCE_DIR}/cmake/morvalin.lintian-overrides)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MORVALIN_LINTIAN_OVERRIDES_SOURCE})
file(READ ${MORVALIN_LINTIAN_OVERRIDES_SOURCE} MORVALIN_LINTIAN_OVERRIDES)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # lintian counts a program fortified when it calls a checked form of one of
  # the C library's printing, string or reading functions (not memcpy or
  # memset). The one such call a check can cover, the snprintf of the failure
  # report, g++ checks and clang cannot: the C library fortifies the printf
  # family in C++ only with a builtin of g++. hardening-check, which counts
  # the checked copies into the large blocks, still sees the clang build
  # fortified.
  string(APPEND MORVALIN_LINTIAN_OVERRIDES
    "# Built with clang, whose C++ printf family the C library does not fortify;\n"
    "# the checked copies (__memcpy_chk, __memset_chk) are not among the calls\n"
    "# lintian counts.\n"
    "morvalin: hardening-no-fortify-functions [usr/bin/morvalin]\n"
    "morvalin: hardening-no-fortify-functions [usr/bin/morvalin-batch]\n")
endif()
set(MORVALIN_LINTIAN_OVERRIDES_FILE ${PROJECT_BINARY_DIR}/deb-doc/lintian-overrides)
file(GENERATE OUTPUT ${MORVALIN_LINTIAN_OVERRIDES_FILE} CONTENT "${MORVALIN_LINTIAN_OVERRIDES}")
set(MORVALIN_DEB_STAGING ${PROJECT_BINARY_DIR}/deb-staging.cmake)
file(CONFIGURE OUTPUT ${MORVALIN_DEB_STAGING}
  CONTENT "set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS \"@CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS@\")
file(INSTALL \"@MORVALIN_LINTIAN_OVERRIDES_FILE@\"
  DESTINATION \"\${CPACK_PACKAGING_INSTALL_PREFIX}/@CMAKE_INSTALL_DATADIR@/lintian/overrides\"
  RENAME morvalin
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
" @ONLY)
set(CPACK_INSTALL_SCRIPTS ${MORVALIN_DEB_STAGING})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvalin)
set(CPACK_PACKAGE_VENDOR "Morvalin developers")
set(CPACK_PACKAGE_CONTACT "${MORVALIN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "strip PCBoard @X colour codes from text files")
set(CPACK_PACKAGE_DESCRIPTION
    "Morvalin reads a text file prepared for the PCBoard bulletin-board system,\n"
    "removes every @X colour code from every line, and writes the cleaned lines\n"
    "to a new file named after the input with the extension .NEW. It never\n"
    "overwrites an existing file. It follows the conventions of DOS text files\n"
    "and DOS file names, and prints fixed messages byte for byte.\n"
    ".\n"
    "morvalin-batch converts many files in one process, each as morvalin would,\n"
    "several at once, and reports what became of each one.")
list(JOIN CPACK_PACKAGE_DESCRIPTION "" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time dependencies come from the libraries the program is linked
# with (none when it is linked statically).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A cross build's package is for the target's Debian architecture (its
# toolchain file names it), and its dependencies are looked up among the
# target's libraries, which the multiarch packages install.
if(MORVALIN_DEB_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${MORVALIN_DEB_ARCHITECTURE})
  set(MORVALIN_CPACK_CONFIG ${PROJECT_BINARY_DIR}/cpack-target.cmake)
  file(CONFIGURE OUTPUT ${MORVALIN_CPACK_CONFIG}
    CONTENT "set(ENV{DEB_HOST_ARCH} @MORVALIN_DEB_ARCHITECTURE@)\n" @ONLY)
  set(CPACK_PROJECT_CONFIG_FILE ${MORVALIN_CPACK_CONFIG})
endif()
include(CPack)
