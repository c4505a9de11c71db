# The include check of src/CMakeLists.txt, tried on a scratch copy of the
# sources: each row below plants one include (or one file) in the copy and
# configures it again, and the configuration must fail with the row's
# message. Configuring only: nothing is built, and the tests are off, so
# GoogleTest need not be there.
#   cmake -DSOURCE_DIR=<source tree> -DWORK_DIR=<scratch directory>
#         [-DGENERATOR=<generator>] [-DCXX_COMPILER=<compiler>] -P check_layers.cmake

file(REMOVE_RECURSE ${WORK_DIR})
set(copy ${WORK_DIR}/source)
# Everything but the repository and the build trees.
file(GLOB entries RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(entry ${entries})
  if(entry STREQUAL ".git" OR EXISTS ${SOURCE_DIR}/${entry}/CMakeCache.txt)
    continue()
  endif()
  file(COPY ${SOURCE_DIR}/${entry} DESTINATION ${copy})
endforeach()

set(configure_options -DHORAVEL_TESTS=OFF)
if(GENERATOR)
  list(APPEND configure_options -G ${GENERATOR})
endif()
if(CXX_COMPILER)
  list(APPEND configure_options -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
endif()

function(configure_copy result output)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${copy} -B ${WORK_DIR}/build ${configure_options}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${result} ${code} PARENT_SCOPE)
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

# Appends `text` to `file` (relative to the copy's src/, made when missing),
# configures, and puts the file back as it was.
function(configure_with file text result output)
  set(path ${copy}/src/${file})
  if(EXISTS ${path})
    file(READ ${path} original)
  endif()
  file(APPEND ${path} "${text}\n")
  configure_copy(code out)
  if(DEFINED original)
    file(WRITE ${path} "${original}")
  else()
    file(REMOVE ${path})
  endif()
  set(${result} ${code} PARENT_SCOPE)
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

# A row: the configuration fails, saying `message` (a regular expression).
function(refused file text message)
  configure_with(${file} "${text}" code out)
  # CMake breaks long messages over lines.
  string(REGEX REPLACE "[ \n]+" " " flat "${out}")
  if(code EQUAL 0 OR NOT flat MATCHES "${message}")
    message(SEND_ERROR "${text} in src/${file} should fail the configuration with \"${message}\", "
                       "but it gave ${code}:\n${out}")
  endif()
endfunction()

# First the copy as it is, with the system's headers, a layer's own and one
# below in a source of data/, must configure; the tests there include the
# test kit, and the program's headers in angle brackets count like quoted.
configure_with(data/activity_log.cpp
               "#include <vector>\n#include <sys/ioctl.h>\n#include <data/side_file.h>\n#include \"platform/clock.h\""
               code out)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "The unchanged copy, with system headers planted, does not configure:\n${out}")
endif()

refused(data/activity_log.cpp "#include \"testkit/visit_harness.h\""
        "data/activity_log.cpp includes testkit/, the test kit, which no source of the program may")
refused(data/activity_log.cpp "#include \"testkit/machine/fakes.h\""
        "data/activity_log.cpp includes testkit/machine/, the test kit")
refused(data/activity_log.h "#include <visit/startup.h>" "data/activity_log.h includes visit/, a layer above data")
refused(data/activity_log.cpp "  #  include \"bank/allowance.h\"" "data/activity_log.cpp includes bank/, a layer above data")
refused(data/activity_log.cpp "#include \"foo/x.h\"" "includes foo/, a folder that is neither a layer nor the test kit")
refused(data/activity_log.cpp "#include \"../visit/startup.h\"" "includes \\.\\./, a folder that is neither")
refused(testkit/machine/fakes.h "#include <testkit/machine/../visit_harness.h>" "fakes.h includes \\.\\./, a folder that")
refused(main.cpp "#include \"testkit/visit_harness.h\"" "main.cpp includes testkit/, the test kit")
# Named like a test, but no test is built from it.
refused(data/planted_test.cpp "#include \"testkit/visit_harness.h\"" "data/planted_test.cpp includes testkit/, the test kit")
refused(testkit/machine/fakes.h "#include \"testkit/visit_harness.h\""
        "testkit/machine/fakes.h includes testkit/, but the machine stand-ins use only platform, serial")
refused(testkit/machine/fakes.h "#include <data/patron_record.h>" "testkit/machine/fakes.h includes data/")
refused(foo/x.cpp "#include <vector>" "foo/x.cpp is in foo/, which is neither a layer nor the test kit")
