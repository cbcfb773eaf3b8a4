# 32-bit (i386) build of the whole kit, the simulated board and the tests
# on an x86-64 Debian machine with the multilib compilers (gcc-multilib,
# g++-multilib; scripts/install-deps.sh i386 installs them):
#
#     cmake -S . -B build/i386 -G Ninja -DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/toolchain-i386.cmake
#
# The records of ztkinc.h cross every library boundary by value, so this
# build runs the same test suite to catch a layout or calling-convention
# difference of the 32-bit ABI (4-byte alignment of 64-bit members,
# structures returned through memory, ...).
#
# The machine's own compilers are used with -m32; the build is not marked
# as a cross build because the 32-bit programs and tests run natively.

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

# Libraries are searched in the 32-bit folders of the multilib packages
# only, never in the host's 64-bit ones.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_SYSTEM_LIBRARY_PATH /usr/lib32 /usr/lib/i386-linux-gnu)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)

# The host's GoogleTest and Google Benchmark are 64-bit builds: GoogleTest
# is compiled from the sources Debian ships, the benchmarks are left out.
set(ZTK_BUNDLED_GTEST ON CACHE BOOL "Build GoogleTest from /usr/src/googletest")
set(ZTK_BUILD_BENCH OFF CACHE BOOL "Build the benchmarks")
