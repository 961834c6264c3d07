# Writes the menu entry at install time, naming the launcher by its
# installed path. Expects TESSARYN_SOURCE, TESSARYN_WORK, TESSARYN_BINDIR and
# TESSARYN_DATADIR; CMAKE_INSTALL_PREFIX is the prefix of this install.
set(exec "${CMAKE_INSTALL_PREFIX}/${TESSARYN_BINDIR}/tessaryn")
# Exec takes the program quoted, with backslash before " ` $ and \; the
# entry format then doubles every backslash once more.
string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" quoted "${exec}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
set(EXEC "\"${quoted}\"")
string(REPLACE "\\" "\\\\" TRYEXEC "${exec}")
configure_file("${TESSARYN_SOURCE}/resources/desktop/tessaryn.desktop.in"
               "${TESSARYN_WORK}/tessaryn.desktop" @ONLY)
file(INSTALL "${TESSARYN_WORK}/tessaryn.desktop"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/${TESSARYN_DATADIR}/applications")
