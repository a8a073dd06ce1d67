# Install rules and the Debian package.
include(GNUInstallDirs)

# The man page carries the project's version; Debian wants it compressed. Both are done at
# configure time, which reruns whenever the page changes.
set(ZARN_MAN_PAGE ${PROJECT_BINARY_DIR}/zarnapp.1)
configure_file(${PROJECT_SOURCE_DIR}/zarnapp.1 ${ZARN_MAN_PAGE} @ONLY)
file(ARCHIVE_CREATE OUTPUT ${ZARN_MAN_PAGE}.gz PATHS ${ZARN_MAN_PAGE} FORMAT raw
     COMPRESSION GZip COMPRESSION_LEVEL 9)

install(TARGETS zarnapp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${ZARN_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarnapp)
set(CPACK_PACKAGE_VENDOR zarn)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "The membership application of the bulletin-board art group zarn.
In an 80x25 colour text screen it shows an ANSI title in CP437 block graphics
and an animated key banner, asks a fixed questionnaire in a DOS-style line
editor, writes the answers to an application file such as MO-ZARN.APP in the
current directory, and says where to upload it.")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "zarn <zarnapp@zarn.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time libraries the program links, found by dpkg-shlibdeps (from dpkg-dev): none for
# the statically linked program, the C library for a sanitizer build's.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
