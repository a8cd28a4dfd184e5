# Message table: shell/lingua.tsv (entry number and the text in four languages per row) becomes
# C++ source at build time and is compiled into vidcore, so the program needs no file for it.
# A fault in the table stops the build with the line and entry number.
add_executable(linguagen ${CMAKE_CURRENT_LIST_DIR}/linguagen.cpp)
set_target_properties(linguagen PROPERTIES
  AUTOMOC OFF
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(LINGUA_TABLE ${CMAKE_SOURCE_DIR}/shell/lingua.tsv)
set(LINGUA_SOURCE ${CMAKE_BINARY_DIR}/generated/BasLinguaTesti.cpp)
add_custom_command(
  OUTPUT ${LINGUA_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND linguagen ${LINGUA_TABLE} ${LINGUA_SOURCE}
  DEPENDS linguagen ${LINGUA_TABLE}
  COMMENT "Generating the message table from shell/lingua.tsv"
  VERBATIM)
add_custom_target(lingua DEPENDS ${LINGUA_SOURCE})

target_sources(vidcore PRIVATE ${LINGUA_SOURCE})
set_source_files_properties(${LINGUA_SOURCE} TARGET_DIRECTORY vidcore PROPERTIES GENERATED TRUE SKIP_AUTOMOC ON)
add_dependencies(vidcore lingua)
