# The message table's generator: turns modules/lingua.tsv into C++ source for the modules library
# (which runs it; see modules/CMakeLists.txt).
add_executable(linguagen ${CMAKE_CURRENT_LIST_DIR}/linguagen.cpp)
set_target_properties(linguagen PROPERTIES
  AUTOMOC OFF
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
vid_warnings(linguagen)
