# Reads a CCAM correspondence file (see ccam_transcoding.txt for its format),
# rejects it with the line and the reason when an entry is malformed, and
# writes the C++ source that holds its entries.
#
#   cmake -DINPUT=<correspondence file> -DOUTPUT=<generated .cpp> -P correspondence.cmake
#
# Without OUTPUT the file is only checked.
cmake_minimum_required(VERSION 3.20)

if(NOT DEFINED INPUT)
  message(FATAL_ERROR "correspondence.cmake: INPUT names no file")
endif()
if(NOT EXISTS "${INPUT}")
  message(FATAL_ERROR "CCAM correspondence ${INPUT}: no such file")
endif()

file(READ "${INPUT}" content)
# CMake lists are separated by ";", and brackets change how they split: a
# file holding them cannot be one of codes.
if(content MATCHES ";" OR content MATCHES "\\[" OR content MATCHES "]")
  message(FATAL_ERROR "CCAM correspondence ${INPUT}: the characters ; [ ] are not allowed in it")
endif()
string(REPLACE "\r" "" content "${content}")
string(REPLACE "\n" ";" lines "${content}")

# The fault comes first and the file on a line of its own: CMake wraps a
# message at 80 columns, and a long path would otherwise split the fault.
function(reject line_no why)
  message(FATAL_ERROR "CCAM correspondence, line ${line_no}: ${why}\n  in ${INPUT}")
endfunction()

# A code of the correspondence: 8 letters or digits, the eighth "0".
function(check_code line_no code)
  if(NOT code MATCHES "^[A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9]0$")
    reject(${line_no} "\"${code}\" is not a code of 8 letters or digits ending in \"0\"")
  endif()
endfunction()

set(withdrawn "")
set(old_codes "")
set(new_codes "")
set(line_no 0)
foreach(line IN LISTS lines)
  math(EXPR line_no "${line_no} + 1")
  string(REGEX REPLACE "#.*$" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "[ \t]+" ";" words "${line}")
  list(LENGTH words n)
  list(GET words 0 kind)
  if(kind STREQUAL "withdrawn")
    if(NOT n EQUAL 2)
      reject(${line_no} "\"withdrawn\" takes one code")
    endif()
    list(GET words 1 code)
    check_code(${line_no} "${code}")
    list(APPEND withdrawn "${code}")
  elseif(kind STREQUAL "replaced")
    if(NOT n EQUAL 3)
      reject(${line_no} "\"replaced\" takes an old code and a new code")
    endif()
    list(GET words 1 old)
    list(GET words 2 new)
    check_code(${line_no} "${old}")
    check_code(${line_no} "${new}")
    if("${old}" IN_LIST old_codes)
      reject(${line_no} "the old code ${old} is given twice")
    endif()
    list(APPEND old_codes "${old}")
    list(APPEND new_codes "${new}")
    set(line_of_${old} ${line_no})
  else()
    reject(${line_no} "an entry starts with \"withdrawn\" or \"replaced\", not \"${kind}\"")
  endif()
endforeach()

# No old code may also be a new code: the replacement would depend on the
# order in which the pairs are applied.
foreach(new IN LISTS new_codes)
  if("${new}" IN_LIST old_codes)
    reject(${line_of_${new}} "the old code ${new} is also given as a new code")
  endif()
endforeach()

if(NOT DEFINED OUTPUT)
  return()
endif()

set(out "// Generated from the CCAM correspondence file by correspondence.cmake: do not edit.\n")
string(APPEND out "#include \"generator79/correspondence.h\"\n\nnamespace korvalquenta79 {\n\nnamespace {\n\n")
string(APPEND out "constexpr CorrespondenceCode kWithdrawn[] = {\n")
foreach(code IN LISTS withdrawn)
  string(APPEND out "    {\"${code}\"},\n")
endforeach()
string(APPEND out "    {\"\"},  // keeps the array from being empty\n};\n\n")
string(APPEND out "constexpr CorrespondencePair kPairs[] = {\n")
list(LENGTH old_codes pair_count)
if(pair_count GREATER 0)
  math(EXPR last "${pair_count} - 1")
  foreach(i RANGE ${last})
    list(GET old_codes ${i} old)
    list(GET new_codes ${i} new)
    string(APPEND out "    {{\"${old}\"}, {\"${new}\"}},\n")
  endforeach()
endif()
string(APPEND out "    {{\"\"}, {\"\"}},  // keeps the array from being empty\n};\n\n}  // namespace\n\n")
list(LENGTH withdrawn withdrawn_count)
string(APPEND out "std::span<const CorrespondenceCode> withdrawn_codes() { return {kWithdrawn, ${withdrawn_count}}; }\n")
string(APPEND out "std::span<const CorrespondencePair> replacement_pairs() { return {kPairs, ${pair_count}}; }\n")
string(APPEND out "\n}  // namespace korvalquenta79\n")
# Written only when it changes, so that a rebuild compiles it only then.
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "${out}" @ONLY)
