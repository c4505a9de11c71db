# Run by CTest as `cmake -P`: installs the build tree into DESTDIR and checks
# that the tree holds exactly the installed programs (executable), their
# manual pages and the documentation files, each page and document
# unchanged from the source, and that the installed program starts.
# A page that names a Horavel version in its title line names the project's.
#   -DBUILD_DIR -DDESTDIR -DBINDIR -DMAN1DIR -DDOCDIR -DSOURCE_DIR -DVERSION
#   -DPROGRAMS -DPAGES -DDOCS ("|"-separated names)
cmake_minimum_required(VERSION 3.20)
foreach(name PROGRAMS PAGES DOCS)
  string(REPLACE "|" ";" ${name} "${${name}}")
endforeach()

set(failures)
macro(fail text)
  list(APPEND failures "${text}")
endmacro()

file(REMOVE_RECURSE ${DESTDIR})
set(ENV{DESTDIR} ${DESTDIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} RESULT_VARIABLE status OUTPUT_VARIABLE output
                ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()

set(expected)
foreach(program ${PROGRAMS})
  set(path ${DESTDIR}${BINDIR}/${program})
  list(APPEND expected ${path})
  execute_process(COMMAND test -f ${path} -a -x ${path} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    fail("${path} is missing or not executable")
  endif()
endforeach()
foreach(page ${PAGES})
  list(APPEND expected ${DESTDIR}${MAN1DIR}/${page})
endforeach()
foreach(doc ${DOCS})
  list(APPEND expected ${DESTDIR}${DOCDIR}/${doc})
endforeach()
foreach(must horavel horavel-lastuser horavel-ptyline)
  if(NOT must IN_LIST PROGRAMS)
    fail("${must} is not among the installed programs")
  endif()
endforeach()
foreach(must horavel.1 horavel-lastuser.1)
  if(NOT must IN_LIST PAGES)
    fail("man/${must} is not among the installed pages")
  endif()
endforeach()

# Pages and documents arrive as they are in the source, and not executable.
foreach(page ${PAGES})
  set(installed ${DESTDIR}${MAN1DIR}/${page})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SOURCE_DIR}/man/${page} ${installed}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    fail("${installed} is missing or differs from man/${page}")
  endif()
  file(STRINGS ${SOURCE_DIR}/man/${page} title REGEX "^\\.TH ")
  if(title MATCHES "Horavel ([0-9][0-9.]*)" AND NOT CMAKE_MATCH_1 STREQUAL VERSION)
    fail("man/${page} is for Horavel ${CMAKE_MATCH_1}, the project is ${VERSION}")
  endif()
endforeach()
foreach(doc ${DOCS})
  set(installed ${DESTDIR}${DOCDIR}/${doc})
  if(doc STREQUAL "newuser.txt")
    set(source ${SOURCE_DIR}/demo/newuser.txt)
  else()
    set(source ${SOURCE_DIR}/doc/${doc})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${source} ${installed} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    fail("${installed} is missing or differs from ${source}")
  endif()
  execute_process(COMMAND test -x ${installed} RESULT_VARIABLE status)
  if(status EQUAL 0)
    fail("${installed} is executable")
  endif()
endforeach()

# Nothing else: no tests, benchmarks or serial bench.
file(GLOB_RECURSE installed_files LIST_DIRECTORIES false ${DESTDIR}/*)
foreach(path ${installed_files})
  if(NOT path IN_LIST expected)
    fail("${path} is installed but should not be")
  endif()
endforeach()

# The installed program runs on its own: the help screen needs no files.
execute_process(COMMAND ${DESTDIR}${BINDIR}/horavel /? WORKING_DIRECTORY ${DESTDIR} INPUT_FILE /dev/null
                RESULT_VARIABLE status
                OUTPUT_VARIABLE help ERROR_VARIABLE help TIMEOUT 30)
if(NOT status EQUAL 0 OR NOT help MATCHES "The valid options are")
  fail("the installed horavel /? gave status ${status} and:\n${help}")
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "The install into ${DESTDIR} is not as it should be:\n  ${text}")
endif()
message(STATUS "Installed into ${DESTDIR}: ${PROGRAMS}; ${PAGES}; ${DOCS}")
