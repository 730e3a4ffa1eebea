# polyfeas_sources(<variable> <tag>) sets <variable> to the absolute paths of
# the sources that sources.txt marks with <tag> (core, avx2, polyfeas, ...),
# in the order of the list. The list is the one place that says which file
# belongs to which build.
include_guard(GLOBAL)

function(polyfeas_sources variable tag)
  get_filename_component(root ${CMAKE_CURRENT_FUNCTION_LIST_DIR} DIRECTORY)
  set(list_file ${root}/sources.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  file(STRINGS ${list_file} lines REGEX "^[^#]")
  set(found)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "[ \t]+" ";" words "${line}")
    list(POP_FRONT words path)
    if(tag IN_LIST words)
      list(APPEND found ${root}/${path})
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "sources.txt lists no source marked '${tag}'")
  endif()
  set(${variable} ${found} PARENT_SCOPE)
endfunction()
