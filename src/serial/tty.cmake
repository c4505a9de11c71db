target_sources(horavel_core PRIVATE tty_line_driver.cpp)
# The tests make their ptys with openpty(), which lives in libutil.
horavel_test(serial_tests serial_port_test.cpp tty_line_driver_test.cpp)
if(TARGET serial_tests)
  target_link_libraries(serial_tests PRIVATE util)
  # Some tests drive the driver from horavel-ptyline's end of the line.
  add_dependencies(serial_tests horavel-ptyline)
endif()
