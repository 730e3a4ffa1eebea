# Readers of sources.txt, the one description of the builds: their sources
# with their tags, the floating-point flags, the AVX builds' flags and the
# definitions (the list says what each kind of line holds). Every build file
# takes these from here, and no tag is inferred from a file name.
#
# polyfeas_sources(<variable> <tag>)
#   the absolute paths of the sources marked <tag>, in the order of the list
# polyfeas_manifest_flags(<variable> <kind> <compilers> <targets>)
#   the flags of the lines of <kind> (fp, avx2, ...) for any of <compilers>
#   (gcc_clang, gcc, msvc) and any of <targets> (any, x86, windows), in order
# polyfeas_definitions(<variable> <where>)
#   the names that the define lines for <where> give
#
# Also in script mode (tests/platforms/floating_point_flags_test.cmake).
include_guard(GLOBAL)

# The words of each line of <kind>, one line per element, words joined by
# spaces, the kind itself left out.
function(polyfeas_manifest_lines out kind)
  get_filename_component(root ${CMAKE_CURRENT_FUNCTION_LIST_DIR} DIRECTORY)
  set(list_file ${root}/sources.txt)
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  endif()
  file(STRINGS ${list_file} lines REGEX "^${kind}[ \t]")
  set(found)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^${kind}[ \t]+" "" line "${line}")
    string(REGEX REPLACE "[ \t]+" " " line "${line}")
    string(STRIP "${line}" line)
    list(APPEND found "${line}")
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(polyfeas_sources variable tag)
  get_filename_component(root ${CMAKE_CURRENT_FUNCTION_LIST_DIR} DIRECTORY)
  polyfeas_manifest_lines(lines source)
  set(found)
  set(names)
  foreach(line IN LISTS lines)
    string(REPLACE " " ";" words "${line}")
    list(POP_FRONT words path)
    # One name per source: the plug-ins' builds put a folder's objects side by
    # side, and a reader of the tree should not have to ask which one is meant.
    get_filename_component(name ${path} NAME_WE)
    if(name IN_LIST names)
      message(FATAL_ERROR "sources.txt: two sources are called ${name}")
    endif()
    list(APPEND names ${name})
    if(tag IN_LIST words)
      list(APPEND found ${root}/${path})
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "sources.txt lists no source marked '${tag}'")
  endif()
  set(${variable} ${found} PARENT_SCOPE)
endfunction()

function(polyfeas_manifest_flags variable kind compilers targets)
  polyfeas_manifest_lines(lines ${kind})
  set(found)
  foreach(line IN LISTS lines)
    string(REPLACE " " ";" words "${line}")
    list(POP_FRONT words compiler target)
    if(compiler IN_LIST compilers AND target IN_LIST targets)
      list(APPEND found ${words})
    endif()
  endforeach()
  set(${variable} ${found} PARENT_SCOPE)
endfunction()

function(polyfeas_definitions variable where)
  polyfeas_manifest_lines(lines define)
  set(found)
  foreach(line IN LISTS lines)
    string(REPLACE " " ";" words "${line}")
    list(POP_FRONT words scope)
    if(scope STREQUAL where)
      list(APPEND found ${words})
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "sources.txt defines nothing for '${where}'")
  endif()
  set(${variable} ${found} PARENT_SCOPE)
endfunction()
