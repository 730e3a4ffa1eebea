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
# polyfeas_instruction_set_builds(<variable> <processor>)
#   the names of the build lines for <processor> (x86_64, ...), in order
# polyfeas_build_line(<build> <lanes variable> <features variable>)
#   the lanes and the processor features of the build line of <build>
# polyfeas_write_build_list(<file>)
#   writes the C++ header that gives the compilations every build line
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

# The words of every build line, one line per element.
function(polyfeas_build_lines out)
  polyfeas_manifest_lines(lines build)
  set(${out} ${lines} PARENT_SCOPE)
endfunction()

function(polyfeas_instruction_set_builds variable processor)
  polyfeas_build_lines(lines)
  set(found)
  foreach(line IN LISTS lines)
    string(REPLACE " " ";" words "${line}")
    list(GET words 0 name)
    list(GET words 1 for_processor)
    if(for_processor STREQUAL processor)
      list(APPEND found ${name})
    endif()
  endforeach()
  set(${variable} ${found} PARENT_SCOPE)
endfunction()

function(polyfeas_build_line build lanes_variable features_variable)
  polyfeas_build_lines(lines)
  foreach(line IN LISTS lines)
    string(REPLACE " " ";" words "${line}")
    list(POP_FRONT words name processor lanes)
    if(name STREQUAL build)
      set(${lanes_variable} ${lanes} PARENT_SCOPE)
      set(${features_variable} ${words} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "sources.txt has no build line for '${build}'")
endfunction()

# X(name, lanes, check) for every build line, check the expression that
# says whether the processor runs it; and the lanes of each build by name,
# and the header of its folder src/instruction_sets/<name>/.
function(polyfeas_write_build_list file)
  polyfeas_build_lines(lines)
  set(entries)
  set(lanes_of)
  foreach(line IN LISTS lines)
    string(REPLACE " " ";" words "${line}")
    list(POP_FRONT words name processor lanes)
    list(TRANSFORM words PREPEND "__builtin_cpu_supports(\"")
    list(TRANSFORM words APPEND "\")")
    list(JOIN words " && " check)
    string(APPEND entries "  X(${name}, ${lanes}, ${check}) \\\n")
    string(APPEND lanes_of "#define POLYFEAS_LANES_OF_${name} ${lanes}\n"
           "#define POLYFEAS_VECTORS_HEADER_${name} \"instruction_sets/${name}/vectors.h\"\n")
  endforeach()
  set(text "// Written from sources.txt's build lines (cmake/Sources.cmake): do not edit.\n")
  string(APPEND text "// X(name, lanes, check) per instruction-set build, narrowest first.\n")
  string(APPEND text "#pragma once\n\n#define POLYFEAS_INSTRUCTION_SET_BUILDS(X) \\\n${entries}\n")
  string(APPEND text "${lanes_of}\n")
  file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
endfunction()
