# No source of the project includes a file by a path that climbs ("../"): the folders of links
# that a library sees cannot stop one, as the compiler looks for a quoted include beside the
# including file first. So each target of the project has a check of its sources, run before the
# target is built and again when one of them changes, that stops the build at such an include
# with the file and the line.
#
# Included by the top CMakeLists.txt, this file adds the checks once every folder has been read.
# Run as `cmake -DSTAMP=<file> -P ClimbingIncludes.cmake -- <source>...` it is the check: it
# touches STAMP only when no source has an include that climbs.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
  # An #include whose path has a "../" in it, and the rest of its line.
  set(climbing "(^|\n)[ \t]*#[ \t]*include[ \t]*[\"<]([^\">\n]*/)?\\.\\./[^\n]*")

  set(sources "")
  set(after_dashes FALSE)
  math(EXPR last "${CMAKE_ARGC} - 1")
  foreach(i RANGE ${last})
    if(after_dashes)
      list(APPEND sources "${CMAKE_ARGV${i}}")
    elseif(CMAKE_ARGV${i} STREQUAL "--")
      set(after_dashes TRUE)
    endif()
  endforeach()

  set(found "")
  foreach(source IN LISTS sources)
    file(READ "${source}" rest)
    set(line 1)
    while(rest MATCHES "${climbing}")
      set(match "${CMAKE_MATCH_0}")
      set(lead "${CMAKE_MATCH_1}")
      string(FIND "${rest}" "${match}" at)
      string(SUBSTRING "${rest}" 0 ${at} before)
      string(REGEX MATCHALL "\n" breaks "${before}${lead}")
      list(LENGTH breaks n)
      math(EXPR line "${line} + ${n}")
      string(STRIP "${match}" text)
      string(APPEND found "  ${source}:${line}: ${text}\n")
      string(LENGTH "${before}${match}" skip)
      string(SUBSTRING "${rest}" ${skip} -1 rest)
    endwhile()
  endforeach()
  if(found)
    message(FATAL_ERROR "An include climbs (\"../\"); name the file as \"folder/file.h\" from "
                        "a folder the target sees:\n${found}")
  endif()
  file(TOUCH "${STAMP}")
  return()
endif()

# The checks of the targets in `dir` and in the folders below it.
function(vid_check_includes dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(target_dir ${target} SOURCE_DIR)
    get_target_property(target_sources ${target} SOURCES)
    set(paths "")
    set(names "")
    foreach(source IN LISTS target_sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${target_dir} NORMALIZE OUTPUT_VARIABLE path)
      cmake_path(IS_PREFIX CMAKE_SOURCE_DIR ${path} in_sources)
      cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${path} in_build)
      if(in_sources AND NOT in_build AND path MATCHES "\\.(h|hpp|c|cc|cpp|cxx)$")
        list(APPEND paths ${path})
        cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE name)
        list(APPEND names ${name})
      endif()
    endforeach()
    if(NOT names)
      continue()
    endif()
    set(stamp ${CMAKE_BINARY_DIR}/includes/${target}.checked)
    add_custom_command(
      OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DSTAMP=${stamp} -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE} -- ${names}
      DEPENDS ${paths} ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      COMMENT "Checking the includes of ${target}"
      VERBATIM)
    add_custom_target(${target}_includes DEPENDS ${stamp})
    add_dependencies(${target} ${target}_includes)
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    vid_check_includes(${subdir})
  endforeach()
endfunction()

file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/includes)
cmake_language(DEFER CALL vid_check_includes ${CMAKE_SOURCE_DIR})
