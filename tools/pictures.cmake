# The program's pictures (transmitter models, design picture, small pictures), drawn and written
# as GIF files into ${PROGRAM_DIR}/Foto by a tool of our own.
add_executable(makepictures
  ${CMAKE_CURRENT_LIST_DIR}/pictures/makepictures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pictures/GifWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pictures/GifWriter.h)
target_link_libraries(makepictures PRIVATE Qt6::Gui)
vid_warnings(makepictures)
set_target_properties(makepictures PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(PICTURE_DIR ${PROGRAM_DIR}/Foto)
set(PICTURE_FILES
  ${PICTURE_DIR}/Design.gif
  ${PICTURE_DIR}/Tunor1chrome.gif
  ${PICTURE_DIR}/Tunor2chrome.gif
  ${PICTURE_DIR}/Tunor3chrome.gif
  ${PICTURE_DIR}/Tunor4chrome.gif
  ${PICTURE_DIR}/Time.gif
  ${PICTURE_DIR}/Buzzer.gif)
add_custom_command(
  OUTPUT ${PICTURE_FILES}
  COMMAND makepictures ${PICTURE_DIR}
  DEPENDS makepictures
  COMMENT "Drawing the transmitter pictures"
  VERBATIM)
add_custom_target(pictures DEPENDS ${PICTURE_FILES})
add_dependencies(vidivazuva pictures)
