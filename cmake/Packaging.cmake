# What an application developer builds against: the API library under its
# second file name, the pkg-config file and the CMake package of the
# installed kit, the manual pages and the documentation.
#
#     cmake --install BUILD --prefix P     kit in P (layout in docs/api.md)
#     packaging/debs.sh OUTDIR             the Debian packages (debian/)
#

include(CMakePackageConfigHelpers)

set(_ztk_pkg_dir ${CMAKE_BINARY_DIR}/packaging)

# --- API library under the file name the samples link -----------------------
# Programs linked against a library that was called "sdk-ztkapi-0.1.32.so"
# record that name as DT_NEEDED; programs linked here record the SONAME
# "libztkapi.so" whichever of the two names they were linked with.  A
# relative symbolic link serves both with one file, so the loader maps the
# library once even when both names are asked for, and the link survives a
# move of the installed tree.
set(ZTK_SDK_LIBRARY_NAME "sdk-ztkapi-${PROJECT_VERSION}.so")
if(TARGET ztkapi)
  set(_ztk_sdk_link ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/${ZTK_SDK_LIBRARY_NAME})
  add_custom_command(OUTPUT ${_ztk_sdk_link}
                     COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE_NAME:ztkapi> ${ZTK_SDK_LIBRARY_NAME}
                     WORKING_DIRECTORY ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}
                     DEPENDS ztkapi
                     COMMENT "Linking ${ZTK_SDK_LIBRARY_NAME} to the API library")
  add_custom_target(ztkapi_sdk_name ALL DEPENDS ${_ztk_sdk_link})
  install(FILES ${_ztk_sdk_link} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
endif()

# --- pkg-config --------------------------------------------------------------
# prefix is derived from the .pc file's own folder, so the tree can move.
file(RELATIVE_PATH ZTK_PC_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ZTK_PC_PREFIX "${ZTK_PC_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/ztkapi.pc.in ${_ztk_pkg_dir}/ztkapi.pc @ONLY)
install(FILES ${_ztk_pkg_dir}/ztkapi.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# --- CMake package -------------------------------------------------------------
set(_ztk_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/ztkapi)
configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/ztkapiConfig.cmake.in
                              ${_ztk_pkg_dir}/ztkapiConfig.cmake
                              INSTALL_DESTINATION ${_ztk_cmake_dir}
                              PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
# 0.1.x releases keep the interface; a 32-bit kit does not satisfy a 64-bit
# build and the other way round (the version file compares pointer sizes).
write_basic_package_version_file(${_ztk_pkg_dir}/ztkapiConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${_ztk_pkg_dir}/ztkapiConfig.cmake ${_ztk_pkg_dir}/ztkapiConfigVersion.cmake
        DESTINATION ${_ztk_cmake_dir} COMPONENT dev)

# --- manual pages ----------------------------------------------------------------
# One page in section 8 for each of the ten programs (they run as root on a
# board), and the simulated board's tool in section 1.
set(ZTK_TOOL_PAGES apigpio apiled eepcheck bypasscheck gpiocheck wdtcheck casecheck ledcheck resetcheck hwmcheck)
foreach(_page IN LISTS ZTK_TOOL_PAGES)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/man/${_page}.8
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT tools)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/docs/man/ztksim.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT sim)

# --- documentation ----------------------------------------------------------------
# The README, the licence, docs/ and examples/ keep the folders they have in the source
# tree, so every relative link between them resolves where they are
# installed as it does in a clone.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT doc)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT doc)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT doc)
