# The caller's end of a serial line, on a pseudo-terminal.
add_executable(horavel-ptyline ptyline.cpp)
target_link_libraries(horavel-ptyline PRIVATE horavel_platform)
set_target_properties(horavel-ptyline PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
