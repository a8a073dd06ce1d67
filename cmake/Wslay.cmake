# wslay, the WebSocket framing, built from its source into the program (see need_wslay in ./dev,
# which fetches the distribution's source package to /usr/local/src/wslay): Debian ships the library as a
# shared object alone, and a statically linked program starts without the dynamic loader.
enable_language(C)
find_path(ZARN_WSLAY_SOURCE lib/wslay_frame.c PATHS /usr/local/src/wslay NO_DEFAULT_PATH
          DOC "wslay's source tree")
if(NOT ZARN_WSLAY_SOURCE)
  message(FATAL_ERROR "wslay's source is not in /usr/local/src/wslay: run ./dev once as root to "
                      "fetch its source package, or set ZARN_WSLAY_SOURCE to a wslay tree")
endif()
file(STRINGS ${ZARN_WSLAY_SOURCE}/configure.ac ZARN_WSLAY_INIT REGEX "^AC_INIT\\(")
string(REGEX MATCH "\\[([0-9][0-9.]*)\\]" ZARN_WSLAY_MATCH "${ZARN_WSLAY_INIT}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "no version in ${ZARN_WSLAY_SOURCE}/configure.ac")
endif()
set(PACKAGE_VERSION ${CMAKE_MATCH_1})
set(ZARN_WSLAY_GENERATED ${CMAKE_CURRENT_BINARY_DIR}/generated/wslay)
configure_file(${ZARN_WSLAY_SOURCE}/lib/includes/wslay/wslayver.h.in
               ${ZARN_WSLAY_GENERATED}/wslay/wslayver.h @ONLY)
add_library(zarn_wslay STATIC
  ${ZARN_WSLAY_SOURCE}/lib/wslay_event.c ${ZARN_WSLAY_SOURCE}/lib/wslay_frame.c
  ${ZARN_WSLAY_SOURCE}/lib/wslay_net.c ${ZARN_WSLAY_SOURCE}/lib/wslay_queue.c
  ${ZARN_WSLAY_SOURCE}/lib/wslay_stack.c)
set_target_properties(zarn_wslay PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
target_compile_definitions(zarn_wslay PRIVATE HAVE_ARPA_INET_H=1 HAVE_NETINET_IN_H=1)
# Its own code, not ours: its warnings are its authors' to mend.
target_compile_options(zarn_wslay PRIVATE -w)
target_include_directories(zarn_wslay SYSTEM PUBLIC ${ZARN_WSLAY_SOURCE}/lib/includes
                                                    ${ZARN_WSLAY_GENERATED})
