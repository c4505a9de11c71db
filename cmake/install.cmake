# What `cmake --install` puts on a BBS machine, in one place: the program and
# the host stand-ins in bin, their manual pages in man1, the sample
# configuration and new-patron text in the documentation directory. Tests,
# benchmarks and the serial bench stay in the build tree.
include(GNUInstallDirs)

set(HORAVEL_INSTALLED_PROGRAMS horavel horavel-host horavel-lastuser horavel-ptyline horavel-check)
install(TARGETS ${HORAVEL_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Every installed program has its page; a missing one stops the configuration.
set(HORAVEL_INSTALLED_PAGES)
foreach(program ${HORAVEL_INSTALLED_PROGRAMS})
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/man/${program}.1)
    message(FATAL_ERROR "man/${program}.1 is missing: every installed program needs its manual page")
  endif()
  list(APPEND HORAVEL_INSTALLED_PAGES ${program}.1)
  install(FILES ${CMAKE_SOURCE_DIR}/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(HORAVEL_INSTALLED_DOCS horavel.cfg.sample newuser.txt)
install(FILES ${CMAKE_SOURCE_DIR}/doc/horavel.cfg.sample DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/demo/newuser.txt DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(HORAVEL_TESTS)
  # Installs the build into a scratch DESTDIR and checks that exactly these
  # files arrive, the programs executable; lists go as "|"-separated text.
  string(REPLACE ";" "|" programs "${HORAVEL_INSTALLED_PROGRAMS}")
  string(REPLACE ";" "|" pages "${HORAVEL_INSTALLED_PAGES}")
  string(REPLACE ";" "|" docs "${HORAVEL_INSTALLED_DOCS}")
  add_test(NAME install_puts_every_file_in_place
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DDESTDIR=${CMAKE_BINARY_DIR}/install-check
                   -DBINDIR=${CMAKE_INSTALL_FULL_BINDIR} -DMAN1DIR=${CMAKE_INSTALL_FULL_MANDIR}/man1
                   -DDOCDIR=${CMAKE_INSTALL_FULL_DOCDIR} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
                   -DPROGRAMS=${programs} -DPAGES=${pages} -DDOCS=${docs} -P ${CMAKE_SOURCE_DIR}/cmake/check_install.cmake)
  set_tests_properties(install_puts_every_file_in_place PROPERTIES TIMEOUT 120)
endif()
