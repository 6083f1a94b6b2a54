# Run at install time: the files that name where the programs and figures
# are installed now (the prefix may be given only at install): the menu
# entry and the manual pages.
set(root "$ENV{DESTDIR}")
set(BINDIR "${CMAKE_INSTALL_PREFIX}/${PRISMEL_BINDIR}")
set(FIGUREDIR "${CMAKE_INSTALL_PREFIX}/${PRISMEL_DATADIR}/prismel/figures")

set(out "${root}${CMAKE_INSTALL_PREFIX}/${PRISMEL_DATADIR}/applications/prismel.desktop")
message(STATUS "Installing: ${out}")
configure_file("${PRISMEL_DESKTOP_TEMPLATE}" "${out}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${out}")

# In roff a backslash starts an escape and '-' is a hyphen, not the minus a
# path holds; the name is one quoted macro argument.
string(REPLACE "\\" "\\e" roff_figuredir "${FIGUREDIR}")
string(REPLACE "-" "\\-" roff_figuredir "${roff_figuredir}")
string(REPLACE "\"" "\\(dq" roff_figuredir "${roff_figuredir}")
foreach(page ${PRISMEL_MANUAL_PAGES})
  get_filename_component(name "${page}" NAME)
  set(out "${root}${CMAKE_INSTALL_PREFIX}/${PRISMEL_MANDIR}/man1/${name}")
  message(STATUS "Installing: ${out}")
  file(READ "${page}" text)
  string(REPLACE [[@FIGUREDIR@]] "\"${roff_figuredir}\"" text "${text}")
  file(WRITE "${out}" "${text}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${out}")
endforeach()
