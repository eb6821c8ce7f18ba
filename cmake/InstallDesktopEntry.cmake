# Run by `cmake --install`: writes the desktop entry with the program's installed path, which only the
# install step knows (`--prefix` may differ from the configured prefix). The path is quoted for the Exec
# line; the few characters that would need escaping there are refused.
set(quorvale_program "${CMAKE_INSTALL_PREFIX}/${QUORVALE_ENTRY_BINDIR}/quorvale")
if(quorvale_program MATCHES "[\"`$%\\\\]")
  message(FATAL_ERROR "The desktop entry cannot start a program at ${quorvale_program}: "
                      "choose a prefix without quotes, backquotes, dollar, percent or backslash")
endif()
set(QUORVALE_EXEC "\"${quorvale_program}\"")
configure_file("${QUORVALE_ENTRY_TEMPLATE}" "${QUORVALE_ENTRY_STAGING}" @ONLY)
file(INSTALL "${QUORVALE_ENTRY_STAGING}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${QUORVALE_ENTRY_DATADIR}/applications")
