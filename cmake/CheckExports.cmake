# Fails unless a built plug-in exports mexFunction and nothing else, or a
# library exactly the functions EXPECTED lists.
#
#   cmake -DFORMAT=elf -DTOOL=nm      -DFILE=polyfeas.mex    -P CheckExports.cmake
#   cmake -DFORMAT=pe  -DTOOL=objdump -DFILE=polyfeas.mexw64 -P CheckExports.cmake
#   cmake -DFORMAT=elf -DTOOL=nm -DFILE=libpolyfeas.so "-DEXPECTED=a|b" -P CheckExports.cmake
#
# elf: the defined dynamic symbols (nm -D --defined-only).
# pe:  the export name table (objdump -p); and the DLL may import only from the
#      host's libmex.dll and libmx.dll and from Windows itself, so that a MATLAB
#      installation can load it without any MinGW runtime DLL beside it.
cmake_minimum_required(VERSION 3.20)

foreach(var FORMAT TOOL FILE)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "CheckExports.cmake needs -D${var}=...")
  endif()
endforeach()
if(NOT EXISTS "${FILE}")
  message(FATAL_ERROR "${FILE} does not exist")
endif()

if(FORMAT STREQUAL "elf")
  execute_process(COMMAND ${TOOL} -D --defined-only "${FILE}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TOOL} -D --defined-only ${FILE} failed (${rc})")
  endif()
  # "0000000000001234 T name": the name is the last field.
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  set(exports)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.* " "" name "${line}")
    list(APPEND exports "${name}")
  endforeach()
elseif(FORMAT STREQUAL "pe")
  execute_process(COMMAND ${TOOL} -p "${FILE}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TOOL} -p ${FILE} failed (${rc})")
  endif()
  # The names follow "[Ordinal/Name Pointer] Table" as "\t[   0] name" lines.
  set(exports)
  string(FIND "${listing}" "[Ordinal/Name Pointer] Table" start)
  if(start GREATER -1)
    string(SUBSTRING "${listing}" ${start} -1 table)
    string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [^\n]+" entries "${table}")
    foreach(entry IN LISTS entries)
      string(REGEX REPLACE "^\t\\[ *[0-9]+\\] " "" name "${entry}")
      list(APPEND exports "${name}")
    endforeach()
  endif()

  string(REGEX MATCHALL "DLL Name: [^\n]+" dll_lines "${listing}")
  string(REPLACE "DLL Name: " "" dlls "${dll_lines}")
  set(allowed libmex.dll libmx.dll kernel32.dll msvcrt.dll)
  foreach(dll IN LISTS dlls)
    string(TOLOWER "${dll}" dll_lower)
    if(NOT dll_lower IN_LIST allowed AND NOT dll_lower MATCHES "^api-ms-win-")
      message(FATAL_ERROR "${FILE} imports from ${dll}; only the host's libmex.dll, libmx.dll and Windows' own DLLs may be needed")
    endif()
  endforeach()
  list(JOIN dlls ", " shown)
  message(STATUS "${FILE} imports from ${shown}")
else()
  message(FATAL_ERROR "FORMAT must be elf or pe, not '${FORMAT}'")
endif()

if(DEFINED EXPECTED)
  string(REPLACE "|" ";" expected "${EXPECTED}")
else()
  set(expected mexFunction)
endif()
list(SORT expected)
list(SORT exports)
list(JOIN expected ", " wanted)
if(NOT exports STREQUAL expected)
  list(JOIN exports ", " shown)
  message(FATAL_ERROR "${FILE} must export only ${wanted}; it exports: ${shown}")
endif()
message(STATUS "${FILE} exports only ${wanted}")
