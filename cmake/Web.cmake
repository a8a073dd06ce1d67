# The page for callers from a web browser, built into ${CMAKE_BINARY_DIR}/web/dist: xterm.js
# and its WebGL renderer from the npm packages the committed lockfile pins (npm ci in the
# build directory, never in the sources), bundled by esbuild (web/build.mjs run there), and the VGA font made from
# console-setup's Uni2-VGA16 by web/tools/psf2woff.py (python3-fonttools). On by default
# where npm is found, so that a build without node stays as it was.
find_program(ZARN_NPM npm)
find_program(ZARN_NODE NAMES node nodejs)
# Debian's python3 first: the one python3-fonttools is installed for.
find_program(ZARN_WEB_PYTHON NAMES python3 HINTS /usr/bin NO_CACHE)
set(ZARN_WEB_FONT_SOURCE /usr/share/consolefonts/Uni2-VGA16.psf.gz CACHE FILEPATH
    "The console font the page's font is made from (console-setup-linux)")
if(ZARN_NPM)
  set(zarn_web_default ON)
else()
  set(zarn_web_default OFF)
endif()
option(ZARN_WEB "Build the page for web browsers (needs npm, node, python3-fonttools)" ${zarn_web_default})

if(ZARN_WEB)
  if(NOT ZARN_NPM OR NOT ZARN_NODE)
    message(FATAL_ERROR "ZARN_WEB needs npm and node (Debian: nodejs npm)")
  endif()
  execute_process(COMMAND ${ZARN_WEB_PYTHON} -c "import fontTools"
                  RESULT_VARIABLE zarn_fonttools OUTPUT_QUIET ERROR_QUIET)
  if(NOT zarn_fonttools EQUAL 0)
    message(FATAL_ERROR "ZARN_WEB needs fontTools for ${ZARN_WEB_PYTHON} (Debian: python3-fonttools)")
  endif()
  if(NOT EXISTS ${ZARN_WEB_FONT_SOURCE})
    message(FATAL_ERROR "ZARN_WEB needs ${ZARN_WEB_FONT_SOURCE} (Debian: console-setup-linux)")
  endif()

  set(web ${CMAKE_CURRENT_SOURCE_DIR}/web)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/web)
  set(dist ${work}/dist)
  file(GLOB zarn_web_sources CONFIGURE_DEPENDS ${web}/src/*)
  file(MAKE_DIRECTORY ${work})

  # npm ci from a copy of the manifest and the lockfile, so node_modules lands in the build.
  add_custom_command(
    OUTPUT ${work}/node_modules/.package-lock.json
    COMMAND ${CMAKE_COMMAND} -E copy ${web}/package.json ${web}/package-lock.json ${work}
    COMMAND ${ZARN_NPM} ci --no-audit --no-fund --loglevel=error
    DEPENDS ${web}/package.json ${web}/package-lock.json
    WORKING_DIRECTORY ${work}
    COMMENT "Installing the page's npm packages (npm ci)"
    VERBATIM)
  add_custom_command(
    OUTPUT ${work}/vga16.woff
    COMMAND ${ZARN_WEB_PYTHON} ${web}/tools/psf2woff.py ${ZARN_WEB_FONT_SOURCE} ${work}/vga16.woff ZarnVGA
    DEPENDS ${web}/tools/psf2woff.py ${ZARN_WEB_FONT_SOURCE}
    COMMENT "Making the page's VGA font"
    VERBATIM)
  # The page's files, which the program also embeds (cmake/EmbedWeb.cmake).
  set(ZARN_WEB_FILES ${dist}/index.html ${dist}/zarnapp.js ${dist}/zarnapp.css ${dist}/vga16.woff)
  add_custom_command(
    OUTPUT ${ZARN_WEB_FILES}
    COMMAND ${ZARN_NODE} ${web}/build.mjs ${dist} ${work}/vga16.woff
    DEPENDS ${work}/node_modules/.package-lock.json ${work}/vga16.woff ${web}/build.mjs
            ${zarn_web_sources}
    WORKING_DIRECTORY ${work}
    COMMENT "Building the page (xterm.js)"
    VERBATIM)
  add_custom_target(zarn_web ALL DEPENDS ${dist}/index.html)
  # The README's picture of the page in Debian's chromium: cmake --build <dir> --target web-screenshot
  add_custom_target(web-screenshot
    COMMAND ${CMAKE_COMMAND} -E env ZARNAPP_BINARY=$<TARGET_FILE:zarnapp> ZARN_WEB_BUILD=${work}
            ${ZARN_NODE} ${web}/browser/screenshot.mjs ${CMAKE_CURRENT_SOURCE_DIR}/docs/web.png
    DEPENDS zarn_web zarnapp
    COMMENT "Drawing docs/web.png: the page at the title in chromium"
    VERBATIM)
endif()
