# ZtkRows.cmake - reads the operation tables (include/entries/<family>.def)
# for the generators that write text the preprocessor cannot: the plug-in
# test doubles, the exported symbol sets, the Python prototypes.  Included
# by scripts run with cmake -P; it needs nothing from a configured build.
#
# A table has one row a line,
#
#   KIND(ZTK_<FAMILY>_<Op>, (<parameters>), (<arguments>)[, <check>])
#   ZTK_READING_OP(ZTK_<FAMILY>_<Op>, (<parameters>), (<arguments>), <reader>, <number>)
#
# and comment lines ("//") and empty lines between the rows.  What each kind
# makes at each level is described in include/entries/README.md; the lists
# below are that table's columns.
cmake_minimum_required(VERSION 3.21)

# Every kind of row.
set(ZTK_ROW_KINDS ZTK_OP ZTK_PLUGIN_OP ZTK_SLOT_OP ZTK_MODULE_OP ZTK_DIRECT_OP ZTK_READING_OP)
# Kinds whose board-library member _sub<name> is made from the row, with the
# board library's check as the row's last field (for a reading, the check
# made from its reader and sensor number).
set(ZTK_ROWS_TO_BOARD ZTK_PLUGIN_OP ZTK_SLOT_OP ZTK_MODULE_OP ZTK_READING_OP)
# Kinds with a plug-in entry point _brd<name>.
set(ZTK_ROWS_TO_PLUGIN ZTK_PLUGIN_OP ZTK_SLOT_OP ZTK_MODULE_OP ZTK_DIRECT_OP ZTK_READING_OP)

# ztk_read_rows(<table> <prefix>)
# Reads the table file <table> of family <family> (its file name) and sets,
# in the caller's scope, one entry per row in the table's order:
#   <prefix>_FAMILY          the family in capitals, e.g. HWM
#   <prefix>_NAMES           the API function of each row, e.g. ZTK_HWM_GetCpuTemp
#   <prefix>_KIND_<name>     its kind, e.g. ZTK_PLUGIN_OP
#   <prefix>_PARAMS_<name>   its parameter list without the parentheses ("void" for none)
#   <prefix>_ARGS_<name>     its argument list without the parentheses (empty for none)
#   <prefix>_READER_<name>   for a reading, its enumerator of ztksensors::Reader, e.g. CpuTemp
# A line that is not a row, a kind not listed above, a check where the kind
# has none (or none where it needs one), a reading whose sensor number is
# neither 0 nor one of its parameters, a row of another family, a name
# twice, or a table without a row stops with a fatal error naming the line:
# a row a generator skipped would silently lose its symbol, prototype or
# double.
function(ztk_read_rows table prefix)
  get_filename_component(_family "${table}" NAME_WE)
  string(TOUPPER "${_family}" _fam)
  file(STRINGS "${table}" _lines)
  set(_names "")
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^//" OR _line STREQUAL "")
      continue()
    endif()
    if(NOT _line MATCHES "^(ZTK_[A-Z_]*OP)\\((ZTK_[A-Za-z0-9_]+), \\(([^()]*)\\), \\(([^()]*)\\)(, .+)?\\)$")
      message(FATAL_ERROR "${table}: cannot read the row '${_line}'")
    endif()
    set(_kind "${CMAKE_MATCH_1}")
    set(_name "${CMAKE_MATCH_2}")
    set(_params "${CMAKE_MATCH_3}")
    set(_args "${CMAKE_MATCH_4}")
    set(_check "${CMAKE_MATCH_5}")
    if(NOT _kind IN_LIST ZTK_ROW_KINDS)
      message(FATAL_ERROR "${table}: unknown row kind ${_kind} in '${_line}'")
    endif()
    if(_kind STREQUAL "ZTK_READING_OP")
      if(NOT _check MATCHES "^, ([A-Z][A-Za-z0-9]*), ([A-Za-z_][A-Za-z0-9_]*|0)$")
        message(FATAL_ERROR "${table}: a reading row ends with its reader and its sensor number: '${_line}'")
      endif()
      set(_reader "${CMAKE_MATCH_1}")
      set(_number "${CMAKE_MATCH_2}")
      ztk_split_params("${_params}" _types _pnames)
      if(NOT _number STREQUAL "0" AND NOT _number IN_LIST _pnames)
        message(FATAL_ERROR "${table}: the sensor number ${_number} is not a parameter of '${_line}'")
      endif()
      set(${prefix}_READER_${_name} "${_reader}" PARENT_SCOPE)
    elseif(_kind IN_LIST ZTK_ROWS_TO_BOARD AND _check STREQUAL "")
      message(FATAL_ERROR "${table}: a ${_kind} row needs the board library's check: '${_line}'")
    elseif(NOT _kind IN_LIST ZTK_ROWS_TO_BOARD AND NOT _check STREQUAL "")
      message(FATAL_ERROR "${table}: a ${_kind} row has no check: '${_line}'")
    endif()
    if(NOT _name MATCHES "^ZTK_${_fam}_[A-Za-z0-9]+$")
      message(FATAL_ERROR "${table}: ${_name} is not an operation of family ${_fam}")
    endif()
    if(_name IN_LIST _names)
      message(FATAL_ERROR "${table}: ${_name} has two rows")
    endif()
    list(APPEND _names "${_name}")
    set(${prefix}_KIND_${_name} "${_kind}" PARENT_SCOPE)
    set(${prefix}_PARAMS_${_name} "${_params}" PARENT_SCOPE)
    set(${prefix}_ARGS_${_name} "${_args}" PARENT_SCOPE)
  endforeach()
  if(_names STREQUAL "")
    message(FATAL_ERROR "${table}: no rows")
  endif()
  set(${prefix}_FAMILY "${_fam}" PARENT_SCOPE)
  set(${prefix}_NAMES "${_names}" PARENT_SCOPE)
endfunction()

# ztk_split_params(<parameters> <types-out> <names-out>)
# The parameter list "unsigned char ubNo, float* pf" as the list of its
# types "unsigned char;float*" and the list of its names "ubNo;pf"; both
# empty for "void".  A parameter without a name stops with a fatal error.
function(ztk_split_params params types_out names_out)
  set(_types "")
  set(_names "")
  if(NOT params STREQUAL "void")
    string(REPLACE "," ";" _plist "${params}")
    foreach(_p IN LISTS _plist)
      string(STRIP "${_p}" _p)
      # The name is the last word; a type keyword there means it has none.
      if(NOT _p MATCHES "^(.*[^A-Za-z0-9_])([A-Za-z_][A-Za-z0-9_]*)$")
        message(FATAL_ERROR "the parameter '${_p}' of (${params}) has no type or no name")
      endif()
      string(STRIP "${CMAKE_MATCH_1}" _type)
      set(_pname "${CMAKE_MATCH_2}")
      if(_pname MATCHES "^(char|short|int|long|float|double|void|signed|unsigned|const)$")
        message(FATAL_ERROR "the parameter '${_p}' of (${params}) has no name")
      endif()
      # "float *pf" and "float* pf" are the same type.
      string(REGEX REPLACE " +\\*" "*" _type "${_type}")
      list(APPEND _types "${_type}")
      list(APPEND _names "${_pname}")
    endforeach()
  endif()
  set(${types_out} "${_types}" PARENT_SCOPE)
  set(${names_out} "${_names}" PARENT_SCOPE)
endfunction()
