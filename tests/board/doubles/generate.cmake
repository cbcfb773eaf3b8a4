# generate.cmake - writes the recording double of one feature plug-in from
# the board library's declarations of the plug-in entry points.
#
#   cmake -DENTRIES=<plugin_entries.h> -DFAMILY=<hwm|wdt|...> -DOUT=<file.cpp>
#         [-DOMIT=<entry;entry>] -P generate.cmake
#
# Every plug-in entry point of the family becomes one exported entry point
# of the double with the same parameters, which records its name and
# arguments and returns the result the test programmed: each row of the
# family's operation table (entries/<family>.def beside the header) that
# has a plug-in entry point, and each `int _brdZTK_<FAMILY>_<Op>(...)
# ZTK_NOEXCEPT;` written out in the header.  OMIT names entry points the
# double leaves out on purpose.  A declaration or row this reader does not
# understand stops the build, so no entry point can silently go missing
# from the doubles.
cmake_minimum_required(VERSION 3.21)

foreach(_v ENTRIES FAMILY OUT)
  if(NOT DEFINED ${_v})
    message(FATAL_ERROR "generate.cmake: ${_v} is not set")
  endif()
endforeach()

file(READ "${ENTRIES}" _text)
# The header's row macros (continued lines included) are definitions, not
# declarations.
string(REGEX REPLACE "#define ([^\n]*\\\\\n)*[^\n]*" "" _text "${_text}")
string(REGEX MATCHALL "ZTK_NOEXCEPT;" _ends "${_text}")
string(REGEX MATCHALL "int _[A-Za-z0-9_]+\\([^;)]*\\) ZTK_NOEXCEPT;" _decls "${_text}")
list(LENGTH _ends _nEnds)
list(LENGTH _decls _nDecls)
if(NOT _nEnds EQUAL _nDecls OR _nDecls EQUAL 0)
  message(FATAL_ERROR "generate.cmake: ${ENTRIES} has ${_nEnds} declarations but ${_nDecls} could be read")
endif()

# The family's table (entries/<family>.def beside the header): the LAN-bypass
# and EEPROM rows (ZTK_SLOT_OP) append the slot count; ZTK_OP rows have no
# plug-in entry point.
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/ZtkRows.cmake)
get_filename_component(_dir "${ENTRIES}" DIRECTORY)
ztk_read_rows("${_dir}/entries/${FAMILY}.def" _row)
foreach(_rowName IN LISTS _row_NAMES)
  set(_kind "${_row_KIND_${_rowName}}")
  if(NOT _kind IN_LIST ZTK_ROWS_TO_PLUGIN)
    continue()
  endif()
  set(_rowParams "${_row_PARAMS_${_rowName}}")
  if(_kind STREQUAL "ZTK_SLOT_OP")
    string(APPEND _rowParams ", unsigned short maxslots")
  endif()
  list(APPEND _decls "int _brd${_rowName}(${_rowParams}) ZTK_NOEXCEPT;")
endforeach()

string(TOUPPER "${FAMILY}" _fam)
set(_body "")
set(_count 0)
foreach(_decl IN LISTS _decls)
  string(REGEX REPLACE "[ \t\r\n]+" " " _decl "${_decl}")
  string(REGEX MATCH "^int (_[A-Za-z0-9_]+)\\(([^)]*)\\)" _m "${_decl}")
  set(_name "${CMAKE_MATCH_1}")
  set(_params "${CMAKE_MATCH_2}")
  if(NOT _name MATCHES "^_brdZTK_${_fam}_")
    continue()
  endif()
  if(_name IN_LIST OMIT)
    continue()
  endif()
  ztk_split_params("${_params}" _types _args)
  string(REPLACE ";" ", " _args "${_args}")
  string(APPEND _body "DOUBLE_EXPORT int ${_name}(${_params}) noexcept\n{\n    return RECORD(${_args});\n}\n\n")
  math(EXPR _count "${_count} + 1")
endforeach()
if(_count EQUAL 0)
  message(FATAL_ERROR "generate.cmake: ${ENTRIES} declares no entry point of family ${FAMILY}")
endif()

set(_out "// Recording double of the plug-in \"vxa2260${FAMILY}.so\", written by\n")
string(APPEND _out "// tests/board/doubles/generate.cmake from include/plugin_entries.h and\n")
string(APPEND _out "// the family's table.  Do not edit: the build writes it again when they change.\n")
string(APPEND _out "#include \"double.hpp\"\n\nextern \"C\" {\n\n${_body}}  // extern \"C\"\n")
# Rewritten only when it changes, so an unrelated edit of the header
# rebuilds nothing.
file(WRITE "${OUT}.tmp" "${_out}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
