# Fails if the disassembly of an object, or of each object of an archive,
# holds a fused multiply-add: x86's FMA3 and FMA4 (vfmadd..., vfnmsub...),
# arm64's scalar fmadd, fmsub, fnmadd, fnmsub and vector fmla, fmls. The
# compiler options forbid contraction; this proves the code generated keeps
# to it (an intrinsic, an -march or a changed option would bring them in).
#
#   cmake -DTOOL=objdump -DFILE=libpolyfeas_core.a -P CheckNoFusedMultiplyAdd.cmake
cmake_minimum_required(VERSION 3.20)

foreach(var TOOL FILE)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "CheckNoFusedMultiplyAdd.cmake needs -D${var}=...")
  endif()
endforeach()

execute_process(COMMAND ${TOOL} -d --no-show-raw-insn "${FILE}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TOOL} -d ${FILE} failed (${rc}): ${errors}")
endif()

# An instruction line: "  1c:<tab>fmadd<tab>d0, d1, d2, d3" (GNU) or
# "  1c: <spaces>fmadd<tab>d0, ..." (LLVM); the mnemonic stands alone.
string(REGEX MATCHALL "[^\n]*[ \t](v?fn?madd|v?fn?msub|fml[as])[a-z0-9.]*[ \t][^\n]*" found "${listing}")
string(REGEX MATCHALL "\n *[0-9a-f]+:[ \t]" instructions "${listing}")
list(LENGTH instructions count)
if(count EQUAL 0)
  message(FATAL_ERROR "${TOOL} -d ${FILE} shows no instructions: is it the right file?")
endif()
if(found)
  list(LENGTH found fused)
  list(SUBLIST found 0 10 shown)
  list(JOIN shown "\n  " text)
  message(FATAL_ERROR "${FILE}: ${fused} fused multiply-adds, for instance:\n  ${text}")
endif()
message(STATUS "${FILE}: ${count} instructions, no fused multiply-add")
