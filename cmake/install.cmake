# What `cmake --install` puts under the prefix, and the Debian package of
# it. The programs install themselves (cmake/programs.cmake), the figures and
# the icons are installed by the folders that make them.

set(manual_pages)
foreach(page prismel prismel-replay prismel-import)
  list(APPEND manual_pages ${CMAKE_BINARY_DIR}/man/${page}.1)
endforeach()

install(CODE "
  set(PRISMEL_DESKTOP_TEMPLATE \"${CMAKE_SOURCE_DIR}/docs/desktop/prismel.desktop.in\")
  set(PRISMEL_MANUAL_PAGES \"${manual_pages}\")
  set(PRISMEL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(PRISMEL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  set(PRISMEL_MANDIR \"${CMAKE_INSTALL_MANDIR}\")
  include(\"${CMAKE_SOURCE_DIR}/cmake/install_prefixed.cmake\")")

# `cpack -G DEB` in the build folder, or `make package`.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME prismel)
set(CPACK_PACKAGE_VENDOR "PRISMEL")
set(CPACK_PACKAGE_CONTACT "PRISMEL developers <prismel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time viewer of wire-frame figures, also in stereo")
set(CPACK_PACKAGE_DESCRIPTION "PRISMEL flies the camera and a wire-frame figure under inertial
physics while keys are held, in a white view, a red/green anaglyph and a
split view. With a headless replayer for key scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/package_debian.cmake)
set(CPACK_PRISMEL_DEBIAN_DIR ${CMAKE_SOURCE_DIR}/docs/debian)
include(CPack)
