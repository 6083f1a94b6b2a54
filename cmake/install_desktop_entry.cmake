# Run at install time: the menu entry points at the programs and figures
# where they are installed now (the prefix may be given only at install).
set(root "$ENV{DESTDIR}")
set(BINDIR "${CMAKE_INSTALL_PREFIX}/${PRISMEL_BINDIR}")
set(FIGUREDIR "${CMAKE_INSTALL_PREFIX}/${PRISMEL_DATADIR}/prismel/figures")
set(out "${root}${CMAKE_INSTALL_PREFIX}/${PRISMEL_DATADIR}/applications/prismel.desktop")
message(STATUS "Installing: ${out}")
configure_file("${PRISMEL_DESKTOP_TEMPLATE}" "${out}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${out}")
