# Install rules and the Debian package.
#   cmake --install build [--prefix DIR]    bin/vata, the manual page, the bash
#                                           completion, README and examples
#   cpack --config build/CPackConfig.cmake -G DEB    a .deb of the same files
include(GNUInstallDirs)

# Every installed folder and file gets its mode from here, never from the
# umask of whoever builds or installs: a folder writable by all (the
# completion folder among them) would let any local user drop in files that
# root's shell then loads.
set(VATA_FOLDER_MODE OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                     WORLD_EXECUTE)
set(VATA_FILE_MODE OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${VATA_FOLDER_MODE})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${VATA_FOLDER_MODE})

# The manual page is installed compressed, as Debian policy asks; -n keeps
# the name and time out of the gzip header, so the package is reproducible.
find_program(VATA_GZIP gzip REQUIRED)
set(VATA_MANPAGE ${PROJECT_SOURCE_DIR}/docs/vata.1)
set(VATA_MANPAGE_GZ ${CMAKE_BINARY_DIR}/doc/vata.1.gz)
add_custom_command(
  OUTPUT ${VATA_MANPAGE_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND ${VATA_GZIP} -9 -n -c ${VATA_MANPAGE} > ${VATA_MANPAGE_GZ}
  DEPENDS ${VATA_MANPAGE}
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(vata_manpage ALL DEPENDS ${VATA_MANPAGE_GZ})

set(VATA_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_command(
  OUTPUT ${VATA_CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND ${VATA_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/docs/changelog > ${VATA_CHANGELOG_GZ}
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(vata_changelog ALL DEPENDS ${VATA_CHANGELOG_GZ})

install(TARGETS vata RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        PERMISSIONS ${VATA_FOLDER_MODE})
install(FILES ${VATA_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        PERMISSIONS ${VATA_FILE_MODE})
install(FILES ${CMAKE_BINARY_DIR}/completion/vata
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        PERMISSIONS ${VATA_FILE_MODE})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/copyright
              ${VATA_CHANGELOG_GZ}
        DESTINATION ${CMAKE_INSTALL_DOCDIR}
        PERMISSIONS ${VATA_FILE_MODE})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        FILE_PERMISSIONS ${VATA_FILE_MODE} DIRECTORY_PERMISSIONS ${VATA_FOLDER_MODE})

# The package: the files above under /usr, the library dependencies found
# by dpkg-shlibdeps, the program stripped (its debugging data stay in the
# build folder's binary).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vata)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "The vata developers <vata-developers@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "test and service ATA drives and flash ATA cards")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "vata drives the task-file registers of an ATA (IDE) drive itself, one\n\
ATA command at a time, over the I/O ports of an IDE channel or through a\n\
PC Card Socket Services interface. It offers a menu (drive information,\n\
partition table, surface test, initialization) and a command interpreter\n\
with a small script language for test engineers and production lines.\n\
Without options it works on an emulated flash card, so nothing real is\n\
touched unless the host's ports are asked for.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
