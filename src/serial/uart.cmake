# The register-level UART driver, the choice between it and the host's serial
# devices, and, for the tests, an emulated PC with UARTs and an interrupt
# controller to run it on.
target_sources(horavel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/uart_line_driver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/direct_port_io.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_line_driver.cpp)
if(TARGET horavel_testkit)
  target_sources(horavel_testkit PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/line_frame.cpp
    ${CMAKE_CURRENT_LIST_DIR}/line_model.cpp
    ${CMAKE_CURRENT_LIST_DIR}/emulated_uart.cpp
    ${CMAKE_CURRENT_LIST_DIR}/emulated_pic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/emulated_pc.cpp)
endif()
horavel_test(uart_tests
  ${CMAKE_CURRENT_LIST_DIR}/emulated_uart_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uart_line_driver_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_line_driver_test.cpp)
if(TARGET uart_tests)
  target_link_libraries(uart_tests PRIVATE util)
endif()
# Whole visits over the emulated UART, beside the same visit on the scripted line and on a pty.
horavel_test(uart_visit_tests ${CMAKE_CURRENT_LIST_DIR}/uart_visit_test.cpp)
if(TARGET uart_visit_tests)
  target_link_libraries(uart_visit_tests PRIVATE util)  # openpty
endif()
