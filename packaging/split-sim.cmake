# CPack pre-build script: moves the simulated board's files from the kit's
# staging tree to the "sim" package's.  The simulator's own install rules
# carry no component, so CPack stages them with the kit; they are told
# apart by the places the layout reserves for them: the folder
# <libdir>/ztksim and the tool <bindir>/ztksim.  Files the simulator already
# installs as component "sim" are in place and left alone.
set(_stage "${CPACK_TEMPORARY_DIRECTORY}")
set(_kit "${_stage}/@ZTK_KIT_COMPONENT@${CPACK_PACKAGING_INSTALL_PREFIX}")
set(_sim "${_stage}/@ZTK_SIM_COMPONENT@${CPACK_PACKAGING_INSTALL_PREFIX}")
foreach(_path IN ITEMS "@CMAKE_INSTALL_LIBDIR@/ztksim" "@CMAKE_INSTALL_BINDIR@/ztksim")
  if(NOT EXISTS "${_kit}/${_path}")
    continue()
  endif()
  if(EXISTS "${_sim}/${_path}" AND NOT IS_DIRECTORY "${_kit}/${_path}")
    message(FATAL_ERROR "${_path} is staged for both packages")
  endif()
  get_filename_component(_parent "${_sim}/${_path}" DIRECTORY)
  file(MAKE_DIRECTORY "${_parent}")
  if(IS_DIRECTORY "${_kit}/${_path}")
    file(GLOB _files LIST_DIRECTORIES true "${_kit}/${_path}/*")
    file(MAKE_DIRECTORY "${_sim}/${_path}")
    foreach(_f IN LISTS _files)
      get_filename_component(_name "${_f}" NAME)
      file(RENAME "${_f}" "${_sim}/${_path}/${_name}")
    endforeach()
    file(REMOVE_RECURSE "${_kit}/${_path}")
  else()
    file(RENAME "${_kit}/${_path}" "${_sim}/${_path}")
  endif()
endforeach()
