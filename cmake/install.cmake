# Installs the documentation beside the program (the program's own rule is in
# the top CMakeLists.txt): the man page, the user manual and the sample
# configuration, in the usual prefix layout.
include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/tarnolex.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/TARNOLEX.DOC
              ${PROJECT_SOURCE_DIR}/examples/tarnolex.cfg
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
