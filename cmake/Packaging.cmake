# Installs the manual page and describes the packages that cpack builds
# from the installed tree: `cpack -G DEB` on Linux, `cpack -G ZIP` for
# Windows (dupsweep-<version>-win64.zip: the program, the README and the
# manual page rendered as text, with CR LF line ends).
include(GNUInstallDirs)

if(WIN32)
  find_program(DUPSWEEP_GROFF groff REQUIRED)
  set(DUPSWEEP_MAN_TEXT ${CMAKE_BINARY_DIR}/dupsweep.txt)
  add_custom_command(
    OUTPUT ${DUPSWEEP_MAN_TEXT}
    COMMAND ${CMAKE_COMMAND} -DGROFF=${DUPSWEEP_GROFF} -DPAGE=${PROJECT_SOURCE_DIR}/man/dupsweep.1
            -DTEXT=${DUPSWEEP_MAN_TEXT} -P ${PROJECT_SOURCE_DIR}/cmake/RenderManPage.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/man/dupsweep.1 ${PROJECT_SOURCE_DIR}/cmake/RenderManPage.cmake
    COMMENT "Rendering the manual page as text")
  add_custom_target(dupsweep_man_text ALL DEPENDS ${DUPSWEEP_MAN_TEXT})
  install(FILES ${DUPSWEEP_MAN_TEXT} ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
  set(CPACK_PACKAGE_FILE_NAME dupsweep-${PROJECT_VERSION}-win64)
  set(CPACK_PACKAGE_NAME dupsweep)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_VENDOR "DupSweep developers")
  set(CPACK_STRIP_FILES ON)
  include(CPack)
  return()
endif()

# The manual page and the changelog compressed, as Debian keeps them;
# gzip -n leaves no name or time in them, so a build gives the same bytes.
find_program(DUPSWEEP_GZIP gzip REQUIRED)
set(DUPSWEEP_MAN_GZ ${CMAKE_BINARY_DIR}/dupsweep.1.gz)
set(DUPSWEEP_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${DUPSWEEP_MAN_GZ} ${DUPSWEEP_CHANGELOG_GZ}
  COMMAND ${DUPSWEEP_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/man/dupsweep.1 > ${DUPSWEEP_MAN_GZ}
  COMMAND ${DUPSWEEP_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/changelog
          > ${DUPSWEEP_CHANGELOG_GZ}
  DEPENDS ${PROJECT_SOURCE_DIR}/man/dupsweep.1 ${PROJECT_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the manual page and the changelog")
add_custom_target(dupsweep_compressed_docs ALL DEPENDS ${DUPSWEEP_MAN_GZ} ${DUPSWEEP_CHANGELOG_GZ})

install(FILES ${DUPSWEEP_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${DUPSWEEP_CHANGELOG_GZ}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/dupsweep)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/dupsweep.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME dupsweep)

set(CPACK_PACKAGE_NAME dupsweep)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "DupSweep developers")
set(CPACK_PACKAGE_CONTACT "DupSweep developers <dupsweep@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "keep the first line of every signature in a scan log and move the repeats aside")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # dupsweep_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The summary above is the first line of the package's description; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "dupsweep converts a scan log of fixed 70-byte records whose columns 61 to 68
hold an eight-digit hexadecimal signature. It keeps the first record of every
signature in a new log under the log's own name, moves every repeat to
BASE.DUP, keeps the original as BASE.OLD and leaves BASE.TRE, an on-disk
binary search tree with one 16-byte node per distinct signature.")
# The run-time dependencies (the C and C++ libraries) come from the binary.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
