# Installing the program and its manual page, and packaging both as a Debian
# package: `cmake --install <build>` and `cpack` in the build directory.

include(GNUInstallDirs)

# Directories get the usual modes whatever the umask, in an install tree and
# in the package alike.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS morvalin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages are installed compressed, as Debian wants them; -n leaves the
# name and time out of the header, so the same page gives the same bytes.
set(MORVALIN_MAN_PAGE ${PROJECT_SOURCE_DIR}/doc/morvalin.1)
set(MORVALIN_MAN_PAGE_GZ ${PROJECT_BINARY_DIR}/doc/morvalin.1.gz)
add_custom_command(
  OUTPUT ${MORVALIN_MAN_PAGE_GZ}
  COMMAND ${CMAKE_COMMAND} -E copy ${MORVALIN_MAN_PAGE} ${PROJECT_BINARY_DIR}/doc/morvalin.1
  COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/doc/morvalin.1
  DEPENDS ${MORVALIN_MAN_PAGE}
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(man_page ALL DEPENDS ${MORVALIN_MAN_PAGE_GZ})
install(FILES ${MORVALIN_MAN_PAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvalin)
set(CPACK_PACKAGE_VENDOR "Morvalin developers")
set(CPACK_PACKAGE_CONTACT "Morvalin developers <morvalin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "strip PCBoard @X colour codes from text files")
set(CPACK_PACKAGE_DESCRIPTION
    "Morvalin reads a text file prepared for the PCBoard bulletin-board system,\n"
    "removes every @X colour code from every line, and writes the cleaned lines\n"
    "to a new file named after the input with the extension .NEW. It never\n"
    "overwrites an existing file. It follows the conventions of DOS text files\n"
    "and DOS file names, and prints fixed messages byte for byte.")
list(JOIN CPACK_PACKAGE_DESCRIPTION "" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time dependencies come from the libraries the program is linked
# with (none when it is linked statically).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
