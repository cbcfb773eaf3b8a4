# derive_exports.cmake - writes the part of each library's export set that
# the operation tables give, for check_exports.sh to add to the library's
# hand-written list.
#
#   cmake -DENTRIES=<include/entries> -DBOARD_SRC=<board/vxa2260>
#         -DAPI=<target> -DBOARD=<target> "-DLIBRARIES=<target>=<file>;..."
#         -DOUT=<folder> -P derive_exports.cmake
#
# writes <folder>/<target>.txt for every library of LIBRARIES (empty when
# the tables give it nothing):
#   API    ZTK_<FAMILY>_<Op> of every row;
#   BOARD  _subZTK_<FAMILY>_<Op> of every row the board library builds a
#          member from (the board library's own answers, ZTK_OP rows, are
#          written out in its family files and listed by hand);
#   the plug-in of the row's family: _brdZTK_<FAMILY>_<Op> of every row
#          with a plug-in entry point.
# A family's plug-in is the one its family file of the board library names:
# "#define ZTK_ROW_PLUGIN k<Name>Plugin" on the line before its table's
# #include, and that constant's file in boardframe.h.  A row the reader
# cannot take, a family with plug-in rows whose plug-in cannot be read, or
# a plug-in that is not among LIBRARIES stops the build.
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ZtkRows.cmake)

foreach(_v ENTRIES BOARD_SRC API BOARD LIBRARIES OUT)
  if(NOT DEFINED ${_v})
    message(FATAL_ERROR "derive_exports.cmake: ${_v} is not set")
  endif()
endforeach()

# The libraries by file name, and an empty set for each.
set(_targets "")
foreach(_pair IN LISTS LIBRARIES)
  if(NOT _pair MATCHES "^([^=]+)=([^=]+)$")
    message(FATAL_ERROR "derive_exports.cmake: '${_pair}' is not <target>=<file>")
  endif()
  list(APPEND _targets "${CMAKE_MATCH_1}")
  set(_target_of_${CMAKE_MATCH_2} "${CMAKE_MATCH_1}")
  set(_set_${CMAKE_MATCH_1} "")
endforeach()
foreach(_role API BOARD)
  if(NOT ${_role} IN_LIST _targets)
    message(FATAL_ERROR "derive_exports.cmake: ${_role} library ${${_role}} is not among LIBRARIES")
  endif()
endforeach()

# Family -> plug-in file, as the board library's family files bind them.
file(READ "${BOARD_SRC}/boardframe.h" _frame)
file(GLOB _family_files "${BOARD_SRC}/*.cpp")
foreach(_file IN LISTS _family_files)
  file(READ "${_file}" _text)
  string(REGEX MATCHALL "[^\n]*\n#include \"entries/[a-z0-9]+\\.def\"" _uses "${_text}")
  foreach(_use IN LISTS _uses)
    if(NOT _use MATCHES "^#define ZTK_ROW_PLUGIN (k[A-Za-z0-9]+Plugin)\n#include \"entries/([a-z0-9]+)\\.def\"$")
      message(FATAL_ERROR "derive_exports.cmake: ${_file}: cannot read the plug-in of '${_use}'")
    endif()
    set(_family "${CMAKE_MATCH_2}")
    set(_constant "${CMAKE_MATCH_1}")
    if(NOT _frame MATCHES "constexpr Plugin ${_constant}{\"([^\"]+)\"")
      message(FATAL_ERROR "derive_exports.cmake: ${BOARD_SRC}/boardframe.h does not name the file of ${_constant}")
    endif()
    set(_plugin_of_${_family} "${CMAKE_MATCH_1}")
  endforeach()
endforeach()

file(GLOB _tables "${ENTRIES}/*.def")
list(SORT _tables)
if(_tables STREQUAL "")
  message(FATAL_ERROR "derive_exports.cmake: no tables in ${ENTRIES}")
endif()
foreach(_table IN LISTS _tables)
  get_filename_component(_family "${_table}" NAME_WE)
  ztk_read_rows("${_table}" _row)
  foreach(_name IN LISTS _row_NAMES)
    set(_kind "${_row_KIND_${_name}}")
    list(APPEND _set_${API} "${_name}")
    if(_kind IN_LIST ZTK_ROWS_TO_BOARD)
      list(APPEND _set_${BOARD} "_sub${_name}")
    endif()
    if(_kind IN_LIST ZTK_ROWS_TO_PLUGIN)
      if(NOT DEFINED _plugin_of_${_family})
        message(FATAL_ERROR "derive_exports.cmake: ${_name} has a plug-in entry point, but no family file "
                            "in ${BOARD_SRC} names the plug-in of entries/${_family}.def")
      endif()
      set(_file "${_plugin_of_${_family}}")
      if(NOT DEFINED _target_of_${_file})
        message(FATAL_ERROR "derive_exports.cmake: the plug-in ${_file} of entries/${_family}.def is not a checked library")
      endif()
      list(APPEND _set_${_target_of_${_file}} "_brd${_name}")
    endif()
  endforeach()
endforeach()

foreach(_target IN LISTS _targets)
  set(_out "# ${_target}: exports derived from include/entries/*.def by tests/abi/derive_exports.cmake\n")
  list(SORT _set_${_target})
  foreach(_symbol IN LISTS _set_${_target})
    string(APPEND _out "${_symbol}\n")
  endforeach()
  file(WRITE "${OUT}/${_target}.txt" "${_out}")
endforeach()
