# The template of the code database and the virtual-code key file, built into the program folder
# by a small tool over the program's own database layer (no binary file is kept in the sources).
add_executable(mkdatabases ${CMAKE_CURRENT_LIST_DIR}/mkdatabases.cpp)
target_link_libraries(mkdatabases PRIVATE codedb)
vid_warnings(mkdatabases)
set_target_properties(mkdatabases PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(DATABASE_FILES ${PROGRAM_DIR}/Dati.qvx ${PROGRAM_DIR}/Archivi/Virtuali/Key.$$$)
add_custom_command(
  OUTPUT ${DATABASE_FILES}
  COMMAND mkdatabases ${PROGRAM_DIR}
  DEPENDS mkdatabases
  COMMENT "Building Dati.qvx and Archivi/Virtuali/Key.$$$"
  VERBATIM)
add_custom_target(databases DEPENDS ${DATABASE_FILES})
add_dependencies(vidivazuva databases)
