# Install rules and the Debian package.
include(GNUInstallDirs)

# The man page carries the project's version. It and the package's changelog are compressed as
# Debian wants them, without a name or a time in the gzip header (gzip -n), so that the same
# sources make the same package. Both are done at configure time, which reruns whenever either
# file changes.
set(ZARN_MAN_PAGE ${PROJECT_BINARY_DIR}/zarnapp.1)
configure_file(${PROJECT_SOURCE_DIR}/zarnapp.1 ${ZARN_MAN_PAGE} @ONLY)
set(ZARN_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(ZARN_CHANGELOG ${PROJECT_BINARY_DIR}/changelog.Debian)
configure_file(${ZARN_PACKAGING}/changelog ${ZARN_CHANGELOG} COPYONLY)
foreach(file ${ZARN_MAN_PAGE} ${ZARN_CHANGELOG})
  execute_process(COMMAND gzip -n -9 -c ${file} OUTPUT_FILE ${file}.gz COMMAND_ERROR_IS_FATAL ANY)
endforeach()

install(TARGETS zarnapp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${ZARN_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# What Debian wants of every package, in the package only: the copyright file naming each library
# linked in with its licence, the changelog, and lintian's overrides for what static linking
# makes inherent (each with its reason).
install(FILES ${ZARN_PACKAGING}/copyright ${ZARN_CHANGELOG}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT package EXCLUDE_FROM_ALL)
install(FILES ${ZARN_PACKAGING}/lintian-overrides DESTINATION share/lintian/overrides
        RENAME zarnapp COMPONENT package EXCLUDE_FROM_ALL)

# The services, in the package only (their units run /usr/bin/zarnapp): systemd's units for
# telnet and for web browsers, with the caps and the session both share as drop-ins beside each;
# the user and the directories they run with, where systemd reads them; the inetd line and an
# nginx site in front of the web service as examples. The package enables nothing.
set(ZARN_SERVICE ${PROJECT_SOURCE_DIR}/service)
install(FILES ${ZARN_SERVICE}/zarnapp.socket ${ZARN_SERVICE}/zarnapp@.service
              ${ZARN_SERVICE}/zarnapp-web.socket ${ZARN_SERVICE}/zarnapp-web@.service
        DESTINATION lib/systemd/system COMPONENT service EXCLUDE_FROM_ALL)
foreach(service zarnapp zarnapp-web)
  install(FILES ${ZARN_SERVICE}/callers.conf DESTINATION lib/systemd/system/${service}.socket.d
          RENAME 10-callers.conf COMPONENT service EXCLUDE_FROM_ALL)
  install(FILES ${ZARN_SERVICE}/session.conf DESTINATION lib/systemd/system/${service}@.service.d
          RENAME 10-session.conf COMPONENT service EXCLUDE_FROM_ALL)
endforeach()
install(FILES ${ZARN_SERVICE}/sysusers.conf DESTINATION lib/sysusers.d RENAME zarnapp.conf
        COMPONENT service EXCLUDE_FROM_ALL)
install(FILES ${ZARN_SERVICE}/tmpfiles.conf DESTINATION lib/tmpfiles.d RENAME zarnapp.conf
        COMPONENT service EXCLUDE_FROM_ALL)
install(FILES ${ZARN_SERVICE}/inetd.conf ${ZARN_SERVICE}/nginx.conf
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT service EXCLUDE_FROM_ALL)
# The page for web browsers, which the web service's program serves, when the build makes it.
if(ZARN_WEB)
  install(DIRECTORY ${PROJECT_BINARY_DIR}/web/dist/ DESTINATION share/zarnapp/web
          COMPONENT service EXCLUDE_FROM_ALL)
endif()

set(CPACK_GENERATOR DEB)
# One package of all: what `cmake --install` puts under a prefix, the service, and Debian's files.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
                                 "${PROJECT_BINARY_DIR};${PROJECT_NAME};service;/"
                                 "${PROJECT_BINARY_DIR};${PROJECT_NAME};package;/")
set(CPACK_PACKAGE_NAME zarnapp)
# The package's own revision of the project's version, as packaging/changelog's first entry has it.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_VENDOR zarn)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "The membership application of the bulletin-board art group zarn.
In an 80x25 colour text screen it shows an ANSI title in CP437 block graphics
and an animated key banner, asks a fixed questionnaire in a DOS-style line
editor, writes the answers to an application file such as MO-ZARN.APP in the
current directory, and says where to upload it. It also serves a board's
callers as a door, and telnet callers and web browsers through the systemd
socket units it installs (not enabled), inetd or nginx; the page for the
browsers is xterm.js at 80x25 in the VGA font and palette.")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "zarn <zarnapp@zarn.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time libraries the program links, found by dpkg-shlibdeps (from dpkg-dev): none for
# the statically linked program, the C library for a sanitizer build's.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The service's user and directories made at install; see service/postinst.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${ZARN_SERVICE}/postinst ${ZARN_SERVICE}/prerm
                                       ${ZARN_SERVICE}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
