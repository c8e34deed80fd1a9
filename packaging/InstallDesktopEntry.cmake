# Run at install time: writes the desktop entry with the program's absolute path in the prefix being
# installed into (which `cmake --install --prefix` and packaging choose only now), then installs it.
# Expects PELMORA_DESKTOP_TEMPLATE, PELMORA_DESKTOP_WORK (a folder of the build), PELMORA_DESKTOP_ID, PELMORA_DESKTOP_NAME,
# PELMORA_WINDOW_CLASS, PELMORA_PROGRAM_NAME, PELMORA_BINDIR and PELMORA_DATADIR (both relative).

set(program "${CMAKE_INSTALL_PREFIX}/${PELMORA_BINDIR}/${PELMORA_PROGRAM_NAME}")
if(program MATCHES "[\n\r\t]")
    message(FATAL_ERROR "a desktop entry cannot name a program whose path holds a line break or a tab: ${program}")
endif()

# Exec: one quoted argument. Inside the quotes ", `, $ and \ take a backslash; then the value's own
# escaping doubles every backslash, and a literal % is written %%.
string(REPLACE "\\" "\\\\" quoted "${program}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
set(quoted "\"${quoted}\"")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "%" "%%" PELMORA_DESKTOP_EXEC "${quoted}")
# TryExec is a plain string value: only backslashes and a leading blank are escaped.
string(REPLACE "\\" "\\\\" try_exec "${program}")
string(REGEX REPLACE "^ " "\\\\s" PELMORA_DESKTOP_TRY_EXEC "${try_exec}")

# One file per destination: installs into two prefixes may run at the same time.
string(SHA1 destination "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(entry "${PELMORA_DESKTOP_WORK}/${destination}/${PELMORA_DESKTOP_ID}.desktop")
configure_file("${PELMORA_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${PELMORA_DATADIR}/applications" TYPE FILE FILES "${entry}")
