# Fails unless every external function that the objects of an
# instruction-set build (a build line of sources.txt) define lies in the
# namespace of the build's name. A function
# two builds define under one name (an inline function of a shared header,
# say) is kept once by the linker, from either object: the baseline build
# could then run AVX code on a processor without it. Data is the same in both builds (typeinfo objects that a
# sanitizer asks for, say) and may be shared.
#
#   cmake -DTOOL=nm -DBUILD=avx2 "-DOBJECTS=a.o|b.o|c.o" -P CheckBuildIsolation.cmake
cmake_minimum_required(VERSION 3.20)

foreach(var TOOL BUILD OBJECTS)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "CheckBuildIsolation.cmake needs -D${var}=...")
  endif()
endforeach()

string(REPLACE "|" ";" objects "${OBJECTS}")
set(shared)
foreach(object IN LISTS objects)
  execute_process(COMMAND ${TOOL} -g --defined-only -C "${object}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TOOL} -g --defined-only -C ${object} failed (${rc})")
  endif()
  # "0000000000001234 T name(args)": the name is everything after the type;
  # T, W and i are code (i: an indirect function), the other types data.
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* *[TWi] (.*)$")
      set(name "${CMAKE_MATCH_1}")
      if(NOT name MATCHES "${BUILD}::")
        list(APPEND shared "${name}")
      endif()
    endif()
  endforeach()
endforeach()

list(LENGTH objects count)
if(shared)
  list(JOIN shared "\n  " text)
  message(FATAL_ERROR "functions of the ${BUILD} build outside namespace ${BUILD}:\n  ${text}")
endif()
message(STATUS "${count} objects of the ${BUILD} build define external functions in ${BUILD}:: only")
