# Install rules and the Debian package.
#   cmake --build build --target install    bin/vata, the manual page, the bash
#                                           completion, README, the report's
#                                           schema and examples (built first)
#   cmake --build build --target package    a .deb of the same files
#                                           (scripts/package)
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

# mkdir masks the mode it is given with the umask, so a folder the install
# creates under umask 077 would come out 0700 whatever the rules above say.
# The folders missing before the install are noted first (each installed
# folder and the parents it lacks) and set to 0755 once every file is in.
set(VATA_INSTALLED_FOLDERS
    ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1
    ${CMAKE_INSTALL_DATADIR}/bash-completion/completions ${CMAKE_INSTALL_DOCDIR}/examples)
install(
  CODE "set(vata_new_folders)
foreach(folder ${VATA_INSTALLED_FOLDERS})
  if(NOT IS_ABSOLUTE \"\${folder}\")
    set(folder \"\${CMAKE_INSTALL_PREFIX}/\${folder}\")
  endif()
  set(folder \"\$ENV{DESTDIR}\${folder}\")
  while(NOT EXISTS \"\${folder}\")
    list(APPEND vata_new_folders \"\${folder}\")
    get_filename_component(parent \"\${folder}\" DIRECTORY)
    if(parent STREQUAL folder)
      break()
    endif()
    set(folder \"\${parent}\")
  endwhile()
endforeach()
list(REMOVE_DUPLICATES vata_new_folders)")

install(TARGETS vata RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        PERMISSIONS ${VATA_FOLDER_MODE})
install(FILES ${VATA_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        PERMISSIONS ${VATA_FILE_MODE})
install(FILES ${CMAKE_BINARY_DIR}/completion/vata
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        PERMISSIONS ${VATA_FILE_MODE})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/copyright
              ${PROJECT_SOURCE_DIR}/docs/surface-report.schema.json
              ${PROJECT_SOURCE_DIR}/docs/capacity-probe.schema.json ${VATA_CHANGELOG_GZ}
        DESTINATION ${CMAKE_INSTALL_DOCDIR}
        PERMISSIONS ${VATA_FILE_MODE})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        FILE_PERMISSIONS ${VATA_FILE_MODE} DIRECTORY_PERMISSIONS ${VATA_FOLDER_MODE})
install(CODE "if(vata_new_folders)
  file(CHMOD \${vata_new_folders} PERMISSIONS ${VATA_FOLDER_MODE})
endif()")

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
ATA command at a time, over the I/O ports of an IDE channel, through a\n\
PC Card Socket Services interface, or through the Linux kernel's ATA\n\
pass-through (--device, for a disk behind libata). It offers a menu\n\
(drive information, partition table, surface test, initialization) and a\n\
command interpreter with a small script language for test engineers and\n\
production lines. Without options it works on an emulated flash card, so\n\
nothing real is touched unless a --device or the host's ports are asked\n\
for.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_folder_modes.cmake)
include(CPack)
