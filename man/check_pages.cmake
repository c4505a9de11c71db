# Run by CTest as `cmake -P`: renders every page of PAGES_DIR with
# `groff -man -ww -z` and with `man -l` at 80 columns; any warning, any
# message on standard error, or a failed run is a failure. Without either
# renderer the test says so and CTest counts it as skipped.
cmake_minimum_required(VERSION 3.20)
find_program(GROFF groff)
find_program(MAN man)
if(NOT GROFF AND NOT MAN)
  message("no page renderer installed (groff, man): the pages were not rendered")
  return()
endif()

file(GLOB pages ${PAGES_DIR}/*.[1-8])
if(NOT pages)
  message(FATAL_ERROR "no manual pages in ${PAGES_DIR}")
endif()

set(failures)
foreach(page ${pages})
  get_filename_component(name ${page} NAME)
  set(runs)
  if(GROFF)
    list(APPEND runs groff)
  endif()
  if(MAN)
    list(APPEND runs man)
  endif()
  foreach(run ${runs})
    if(run STREQUAL "groff")
      set(command ${GROFF} -man -ww -z ${page})
    else()
      # man-db's --warnings passes the warning names to groff; w is all of them.
      set(command ${CMAKE_COMMAND} -E env MANWIDTH=80 MANPAGER=cat PAGER=cat LC_ALL=C.UTF-8 ${MAN} --warnings=w -l
                  ${page})
    endif()
    execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE rendered ERROR_VARIABLE warnings
                    INPUT_FILE /dev/null)
    if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
      list(APPEND failures "${name} through ${run} (status ${status}):\n${warnings}")
    elseif(run STREQUAL "man" AND rendered STREQUAL "")
      list(APPEND failures "${name} through man rendered nothing")
    endif()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "Manual pages with warnings:\n${text}")
endif()
list(LENGTH pages count)
message(STATUS "${count} pages rendered without warnings")
