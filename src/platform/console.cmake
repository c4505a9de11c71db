target_sources(horavel_core PRIVATE cp437.cpp terminal_renderer.cpp key_decoder.cpp terminal_keyboard.cpp terminal_session.cpp)
horavel_test(console_tests cp437_test.cpp key_decoder_test.cpp terminal_renderer_test.cpp terminal_keyboard_test.cpp
             terminal_session_test.cpp)
if(HORAVEL_TESTS)
  # openpty, for the session tests.
  target_link_libraries(console_tests PRIVATE util)
endif()
