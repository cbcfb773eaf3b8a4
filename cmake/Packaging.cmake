# What an application developer builds against: the API library under its
# second file name, the pkg-config file and the CMake package of the
# installed kit, and the Debian packages made with CPack.
#
#     cmake --install BUILD --prefix P     kit in P (layout in docs/api.md)
#     cpack --config BUILD/CPackConfig.cmake -G DEB
#                                          ztk_*.deb and ztk-sim_*.deb
#
# The kit's own install rules carry no component, so the kit is the
# default component; the simulated board's files go to component "sim".

include(CMakePackageConfigHelpers)

if(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME)
  set(ZTK_KIT_COMPONENT ${CMAKE_INSTALL_DEFAULT_COMPONENT_NAME})
else()
  set(ZTK_KIT_COMPONENT Unspecified)
endif()
set(ZTK_SIM_COMPONENT sim)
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
  install(FILES ${_ztk_sdk_link} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${ZTK_KIT_COMPONENT})
endif()

# --- pkg-config --------------------------------------------------------------
# prefix is derived from the .pc file's own folder, so the tree can move.
file(RELATIVE_PATH ZTK_PC_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ZTK_PC_PREFIX "${ZTK_PC_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/ztkapi.pc.in ${_ztk_pkg_dir}/ztkapi.pc @ONLY)
install(FILES ${_ztk_pkg_dir}/ztkapi.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT ${ZTK_KIT_COMPONENT})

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
        DESTINATION ${_ztk_cmake_dir} COMPONENT ${ZTK_KIT_COMPONENT})

# --- manual page of the simulated board's tool -----------------------------------
install(FILES ${PROJECT_SOURCE_DIR}/docs/man/ztksim.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${ZTK_SIM_COMPONENT})

# --- API reference -------------------------------------------------------------
install(FILES ${PROJECT_SOURCE_DIR}/docs/api.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT ${ZTK_KIT_COMPONENT})

# --- Debian packages -----------------------------------------------------------
# "ztk": the kit's libraries, programs, header, pkg-config file and CMake
# package.  "ztk-sim": the simulated board (its libraries in lib/ztksim/,
# where they never shadow a board maker's libztkio.so and libztksmb.so,
# and the ztksim tool).  On a real board the plug-ins take the maker's
# driver libraries, which no Debian package provides, so "ztk" names only
# the C and C++ runtime; dpkg-shlibdeps finds the drivers in the build
# tree to read their names and adds nothing for them.
set(ZTK_PACKAGE_CONTACT "ZTK kit maintainers <ztk-maintainers@example.invalid>"
    CACHE STRING "Maintainer of the Debian packages")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ztk)
set(CPACK_PACKAGE_VENDOR "ZTK")
set(CPACK_PACKAGE_CONTACT "${ZTK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${ZTK_KIT_COMPONENT} ${ZTK_SIM_COMPONENT})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY} ${ZTK_SIM_LIBDIR})

string(TOUPPER ${ZTK_KIT_COMPONENT} _kit)
set(CPACK_DEBIAN_${_kit}_PACKAGE_NAME ztk)
set(CPACK_DEBIAN_${_kit}_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_${_kit}_PACKAGE_SUGGESTS ztk-sim)
# The package summary (the project's description) comes first; these are
# the texts below it.
set(CPACK_DEBIAN_${_kit}_DESCRIPTION
    "The API library libztkapi.so (also as sdk-ztkapi-${PROJECT_VERSION}.so), the board\nlibrary vxa2260.so and its feature plug-ins, the sample programs and test\nutilities, the header ztkinc.h, a pkg-config file and a CMake package.\nThe plug-ins need the board maker's libztkio.so and libztksmb.so.")
set(CPACK_DEBIAN_SIM_PACKAGE_NAME ztk-sim)
set(CPACK_DEBIAN_SIM_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_SIM_PACKAGE_DEPENDS "ztk (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
set(CPACK_DEBIAN_SIM_DESCRIPTION
    "Simulated VXA-2260 board: stand-ins for the board's driver libraries and\nfirmware in /usr/lib/ztksim, and the ztksim tool, which makes a simulated\nboard and runs kit programs and applications against it as an ordinary user.")
include(CPack)
