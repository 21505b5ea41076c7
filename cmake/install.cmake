# The installed layout, under the prefix given to cmake --install (or /usr
# when CPack builds the Debian package): the program and tarnolex-weekly in
# bin, their man pages (compressed) in share/man/man1, the user manual, the
# sample configuration, the licence and the changelog in share/doc/tarnolex,
# the runner's systemd units (a service and a timer per user) in
# lib/systemd/system.
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS tarnolex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET tarnolex-weekly)
  install(TARGETS tarnolex-weekly RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/TARNOLEX.DOC
              ${PROJECT_SOURCE_DIR}/examples/tarnolex.cfg
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

# The changelog in the Debian format, for this version.
configure_file(${PROJECT_SOURCE_DIR}/cmake/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)

# The man pages and the systemd units name installed paths (@BINDIR@ and
# @DOCDIR@): cmake/atinstall.cmake fills them in when the files are
# installed, so that each install gets the paths of its own prefix. The
# units start the runner: without it there are none.
if(TARGET tarnolex-weekly)
  set(tarnolex_units "lib/systemd/system")
endif()
install(CODE "
  set(tarnolex_source \"${PROJECT_SOURCE_DIR}\")
  set(tarnolex_unitdir \"${tarnolex_units}\")
  set(tarnolex_changelog \"${PROJECT_BINARY_DIR}/changelog\")
  set(tarnolex_stage \"${PROJECT_BINARY_DIR}/atinstall\")
  set(tarnolex_bindir \"${CMAKE_INSTALL_BINDIR}\")
  set(tarnolex_mandir \"${CMAKE_INSTALL_MANDIR}\")
  set(tarnolex_docdir \"${CMAKE_INSTALL_DOCDIR}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/atinstall.cmake\")
")
