# Target helpers shared by every folder of the kit.
#
# Installed, the API library sits in the public library folder and the
# board library and its plug-ins in the private folder ztk/ below it
# (ZTK_PRIVATE_LIBDIR).  They are still opened by bare file name: the API
# library carries RUNPATH $ORIGIN/ztk and the board library $ORIGIN/../ztk
# (its own folder), so the loader finds them there after LD_LIBRARY_PATH,
# and a user can still put a plug-in in front.  Nothing else carries a
# search path: on a board the loader's own search path decides which driver
# libraries serve the kit.
#
# Those two RUNPATHs are linked in as they are installed, also in the build
# tree, where they name folders that do not exist (<build>/lib/ztk,
# <build>/ztk): tests run with LD_LIBRARY_PATH pointing at the build tree
# (see ztk_add_gtest), and a test that leaves a plug-in out of that path
# finds it missing.  An install-time rewrite is not used: CMake pads the
# build tree's RUNPATH with empty entries for it, and an empty entry makes
# the loader search the current folder.

set(ZTK_INCLUDE_DIRS
    ${PROJECT_SOURCE_DIR}/release/sdk/include
    ${PROJECT_SOURCE_DIR}/include
    ${PROJECT_SOURCE_DIR}/iodrv/include)

# Every shared object records the C library as DT_NEEDED, also one that
# calls none of its functions (a plug-in that only forwards to its driver):
# the loader and Debian's tools then know which C library it was built
# for.  The linker would drop the unused entry on its own (--as-needed).
string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,--push-state,--no-as-needed,-l:libc.so.6,--pop-state")

function(_ztk_common target)
  target_include_directories(${target} PRIVATE ${ZTK_INCLUDE_DIRS})
  set_target_properties(${target} PROPERTIES SKIP_BUILD_RPATH ON INSTALL_RPATH "")
  # Refuse undefined symbols in the kit's shared objects: every dependency
  # must be an explicit DT_NEEDED.  Sanitizer runtimes resolve late, so the
  # check is left to the plain build.
  if(NOT ZTK_SANITIZE)
    get_target_property(_type ${target} TYPE)
    if(_type STREQUAL "SHARED_LIBRARY" OR _type STREQUAL "MODULE_LIBRARY")
      target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
  endif()
endfunction()

# Install components:
#   runtime  the libraries: libztkapi.so and its second name, the board
#            library and every plug-in (ztk_library, ztk_plugin)
#   dev      header, pkg-config file, CMake package
#   tools    the sample programs and test utilities (ztk_program) and their
#            manual pages
#   sim      the simulated board
#   doc      README, docs/ and examples/
#   python   the Python package, where one is built
# The Debian packages take the files by path (debian/*.install), and
# dh_missing fails the package build on an installed file that none takes.

set(ZTK_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/ztk)

# ztk_library(NAME <target> OUTPUT <file-stem> [PREFIX <p>] [PRIVATE]
#             [RUNPATH <path>] SOURCES ... [LIBS ...])
# A shared library of the kit.  OUTPUT is the file name without ".so";
# the board library and plug-ins have no "lib" prefix and are PRIVATE
# (installed in ZTK_PRIVATE_LIBDIR).  RUNPATH is the installed library's
# search path for what it opens by name.
function(ztk_library)
  cmake_parse_arguments(Z "PRIVATE" "NAME;OUTPUT;PREFIX;RUNPATH" "SOURCES;LIBS" ${ARGN})
  add_library(${Z_NAME} SHARED ${Z_SOURCES})
  if(NOT DEFINED Z_PREFIX)
    set(Z_PREFIX "")
  endif()
  set_target_properties(${Z_NAME} PROPERTIES OUTPUT_NAME ${Z_OUTPUT} PREFIX "${Z_PREFIX}")
  _ztk_common(${Z_NAME})
  if(Z_LIBS)
    target_link_libraries(${Z_NAME} PRIVATE ${Z_LIBS})
  endif()
  if(Z_RUNPATH)
    set_target_properties(${Z_NAME} PROPERTIES INSTALL_RPATH "${Z_RUNPATH}" BUILD_WITH_INSTALL_RPATH ON)
  endif()
  set(_dest ${CMAKE_INSTALL_LIBDIR})
  if(Z_PRIVATE)
    set(_dest ${ZTK_PRIVATE_LIBDIR})
  endif()
  install(TARGETS ${Z_NAME} LIBRARY DESTINATION ${_dest} COMPONENT runtime)
  # Every library of the kit, for checks that cover them all (tests/abi).
  set_property(GLOBAL APPEND PROPERTY ZTK_LIBRARIES ${Z_NAME})
endfunction()

# ztk_plugin(NAME <target> OUTPUT <file-stem> SOURCES ... DRIVER io|smb)
# A feature plug-in loaded by the board library; links exactly one driver
# library, recorded as DT_NEEDED "libztkio.so" or "libztksmb.so".
function(ztk_plugin)
  cmake_parse_arguments(Z "" "NAME;OUTPUT;DRIVER" "SOURCES" ${ARGN})
  ztk_library(NAME ${Z_NAME} OUTPUT ${Z_OUTPUT} PRIVATE SOURCES ${Z_SOURCES} LIBS ztk${Z_DRIVER} ${CMAKE_DL_LIBS})
endfunction()

# ztk_program(NAME <target> SOURCES ... [LIBS ...])
function(ztk_program)
  cmake_parse_arguments(Z "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${Z_NAME} ${Z_SOURCES})
  _ztk_common(${Z_NAME})
  if(Z_LIBS)
    target_link_libraries(${Z_NAME} PRIVATE ${Z_LIBS})
  endif()
  install(TARGETS ${Z_NAME} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endfunction()

# Environment every test runs in: the kit from the build tree and the
# simulated board's driver libraries behind it.
set(ZTK_TEST_LD_PATH "${CMAKE_BINARY_DIR}/lib:${ZTK_SIM_LIBDIR}")
set(ZTK_TEST_ENV
    "LD_LIBRARY_PATH=${ZTK_TEST_LD_PATH}"
    "ZTK_BUILD_DIR=${CMAKE_BINARY_DIR}"
    "ZTK_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1"
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

# ztk_add_gtest(<target> SOURCES ... [LIBS ...] [LD_PATH <dirs>] [ONLY_LD_PATH]
#               [ENV <VAR=value> ...] [PROPERTIES <name> <value> ...])
# A GoogleTest executable whose cases each run as their own CTest test, in
# their own process, so every case gets a fresh library state and board.
#   LD_PATH       folders searched by the loader before ${ZTK_TEST_LD_PATH},
#                 e.g. for stand-ins of plug-ins that the kit does not ship;
#   ONLY_LD_PATH  the loader searches LD_PATH alone, so that a test double
#                 stands in for a kit library, or a library is missing;
#   ENV           further variables of the cases' environment;
#   PROPERTIES    further test properties of every case, each a single value.
function(ztk_add_gtest target)
  cmake_parse_arguments(Z "ONLY_LD_PATH" "" "SOURCES;LIBS;LD_PATH;ENV;PROPERTIES" ${ARGN})
  add_executable(${target} ${Z_SOURCES})
  target_include_directories(${target} PRIVATE ${ZTK_INCLUDE_DIRS} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE GTest::gtest_main GTest::gmock Threads::Threads ${CMAKE_DL_LIBS} ${Z_LIBS})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(_ldpath ${Z_LD_PATH})
  if(NOT Z_ONLY_LD_PATH)
    list(APPEND _ldpath ${ZTK_TEST_LD_PATH})
  endif()
  list(JOIN _ldpath ":" _ldpath)
  set(_env ${ZTK_TEST_ENV})
  list(FILTER _env EXCLUDE REGEX "^LD_LIBRARY_PATH=")
  list(PREPEND _env "LD_LIBRARY_PATH=${_ldpath}")
  list(APPEND _env ${Z_ENV})
  set(_props "")
  foreach(_p IN LISTS Z_PROPERTIES)
    string(APPEND _props " [==[${_p}]==]")
  endforeach()
  # gtest_discover_tests flattens a list given as a test property, so the
  # environment is attached afterwards, by a script that CTest includes
  # after the discovered tests and that names them through TEST_LIST.
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_LIST ${target}_TESTS)
  set(_envfile ${CMAKE_CURRENT_BINARY_DIR}/${target}_env.cmake)
  file(WRITE ${_envfile}
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT \"${_env}\"${_props})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_envfile})
endfunction()

# ztk_syntax_check(<name> SOURCES <files> INCLUDES <dirs>)
# Compiles each of SOURCES alone with -fsyntax-only, as part of every build
# (target <name>_syntax): for the family files that a library includes into
# its one translation unit, so that each of them still reads and compiles on
# its own, the way an editor or a compile database sees it.
function(ztk_syntax_check name)
  cmake_parse_arguments(Z "" "" "SOURCES;INCLUDES" ${ARGN})
  # The configuration's own flags (-m32 in the i386 build), so each file is
  # checked for the machine it is built for.
  separate_arguments(_flags NATIVE_COMMAND "${CMAKE_CXX_FLAGS}")
  list(APPEND _flags -std=c++17 -fsyntax-only -Wall -Wextra)
  if(ZTK_WERROR)
    list(APPEND _flags -Werror)
  endif()
  set(_incs)
  foreach(_d IN LISTS Z_INCLUDES)
    list(APPEND _incs -I${_d})
  endforeach()
  set(_stamps)
  foreach(_src IN LISTS Z_SOURCES)
    get_filename_component(_abs ${_src} ABSOLUTE)
    get_filename_component(_stem ${_src} NAME_WE)
    set(_stamp ${CMAKE_CURRENT_BINARY_DIR}/syntax/${_stem}.ok)
    add_custom_command(OUTPUT ${_stamp}
      COMMAND ${CMAKE_CXX_COMPILER} ${_flags} ${_incs} -MD -MF ${_stamp}.d -MT ${_stamp} ${_abs}
      COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
      DEPENDS ${_abs}
      DEPFILE ${_stamp}.d
      COMMENT "Compiling ${_src} on its own"
      VERBATIM)
    list(APPEND _stamps ${_stamp})
  endforeach()
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/syntax)
  add_custom_target(${name}_syntax ALL DEPENDS ${_stamps})
endfunction()
