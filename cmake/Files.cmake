# What ships beside the executable: the compiled terminal descriptions (the
# program finds them relative to itself, so the build tree's copy serves
# `make run`), the manual page, the shell completions and the documents;
# their install rules; and the Debian package made from those rules.
include(GNUInstallDirs)

find_program(TIC tic REQUIRED)
find_program(SCDOC scdoc REQUIRED)

set(PLEXER_TERMINFO_DIR ${CMAKE_BINARY_DIR}/terminfo)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/terminfo.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PLEXER_TERMINFO_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PLEXER_TERMINFO_DIR}
  COMMAND ${TIC} -x -o ${PLEXER_TERMINFO_DIR} ${CMAKE_SOURCE_DIR}/terminfo/plexer.terminfo
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/terminfo.stamp
  DEPENDS ${CMAKE_SOURCE_DIR}/terminfo/plexer.terminfo
  COMMENT "Compiling the window terminal descriptions")

# The font translation files, made from the system's character maps.
add_executable(mkencodings ${CMAKE_SOURCE_DIR}/tools/mkencodings.cpp)
set(PLEXER_ENCODINGS_DIR ${CMAKE_BINARY_DIR}/utf8encodings)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/utf8encodings.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PLEXER_ENCODINGS_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PLEXER_ENCODINGS_DIR}
  COMMAND mkencodings ${PLEXER_ENCODINGS_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/utf8encodings.stamp
  DEPENDS mkencodings
  COMMENT "Writing the font translation files")

configure_file(${CMAKE_SOURCE_DIR}/doc/plexer.1.scd ${CMAKE_BINARY_DIR}/plexer.1.scd @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/plexer.1
  COMMAND ${SCDOC} < ${CMAKE_BINARY_DIR}/plexer.1.scd > ${CMAKE_BINARY_DIR}/plexer.1.tmp
  COMMAND ${CMAKE_COMMAND} -E rename ${CMAKE_BINARY_DIR}/plexer.1.tmp ${CMAKE_BINARY_DIR}/plexer.1
  DEPENDS ${CMAKE_BINARY_DIR}/plexer.1.scd
  COMMENT "Formatting the manual page")

# The completions offer the command names of the command table and the
# options of the usage text, read from the sources at configure time.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/src/commands/comm.cpp ${CMAKE_SOURCE_DIR}/src/display/help.cpp)
file(STRINGS ${CMAKE_SOURCE_DIR}/src/commands/comm.cpp comm_lines REGEX "comm\\{\"")
set(PLEXER_COMMANDS "")
foreach(line ${comm_lines})
  string(REGEX MATCH "comm\\{\"([^\"]+)\"" _ "${line}")
  list(APPEND PLEXER_COMMANDS ${CMAKE_MATCH_1})
endforeach()
file(STRINGS ${CMAKE_SOURCE_DIR}/src/display/help.cpp usage_lines REGEX "printf\\(\"-")
set(PLEXER_OPTIONS --version --help -fn -fa -ln -ls)
foreach(line ${usage_lines})
  string(REGEX MATCH "printf\\(\"(-[A-Za-z]+)" _ "${line}")
  list(APPEND PLEXER_OPTIONS ${CMAKE_MATCH_1})
endforeach()
list(REMOVE_DUPLICATES PLEXER_OPTIONS)
list(SORT PLEXER_OPTIONS)
list(JOIN PLEXER_COMMANDS " " PLEXER_COMMANDS)
list(JOIN PLEXER_OPTIONS " " PLEXER_OPTIONS)
configure_file(${CMAKE_SOURCE_DIR}/completions/plexer.bash.in ${CMAKE_BINARY_DIR}/completions/plexer @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/completions/_plexer.in ${CMAKE_BINARY_DIR}/completions/_plexer @ONLY)

add_custom_target(plexer_files ALL DEPENDS ${CMAKE_BINARY_DIR}/terminfo.stamp ${CMAKE_BINARY_DIR}/plexer.1
                                           ${CMAKE_BINARY_DIR}/utf8encodings.stamp)

# Installing never builds: the Makefile builds first, and a test that packages
# the tree must not rebuild what the other tests are running.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
install(TARGETS plexer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PLEXER_TERMINFO_DIR} DESTINATION ${CMAKE_INSTALL_DATADIR}/plexer)
install(DIRECTORY ${PLEXER_ENCODINGS_DIR} DESTINATION ${CMAKE_INSTALL_DATADIR}/plexer)
install(FILES ${CMAKE_BINARY_DIR}/plexer.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/completions/plexer
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
# zsh searches site-functions under /usr/local, vendor-completions under /usr;
# the prefix is known only when installing (a package installs into /usr).
install(CODE "if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
  set(PLEXER_ZSH_DIR vendor-completions)
else()
  set(PLEXER_ZSH_DIR site-functions)
endif()")
install(FILES ${CMAKE_BINARY_DIR}/completions/_plexer
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/\${PLEXER_ZSH_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/etc/plexerrc.sample ${CMAKE_SOURCE_DIR}/README.md
              ${CMAKE_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plexer)
set(CPACK_PACKAGE_VENDOR "plexer developers")
set(CPACK_PACKAGE_CONTACT "plexer developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "terminal-session multiplexer with detachable sessions")
set(CPACK_PACKAGE_DESCRIPTION "plexer runs programs in windows on pseudo-terminals, keeps them \
running when the terminal detaches, and shows them again on reattach, split into regions, with \
scrollback, copy and paste, logging and a status line.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
