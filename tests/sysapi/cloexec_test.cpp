// Every descriptor the API library opens is close-on-exec from the moment
// it exists, so a program that another thread of the application starts
// meanwhile inherits no raw memory access.  This executable interposes the
// open calls (the API library binds to the executable's definitions first)
// and checks each descriptor opened from inside libztkapi.so as it is
// returned, the UEFI command's stream included.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ztkexport.h"
#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

struct Opened {
    std::string path;
    bool closeOnExec;
};
std::mutex gLock;
std::vector<Opened> gOpened;

void note(const void* caller, const char* path, int fd)
{
    Dl_info info;
    if (fd < 0 || !dladdr(caller, &info) || !info.dli_fname || !std::strstr(info.dli_fname, "libztkapi.so"))
        return;
    const int flags = fcntl(fd, F_GETFD);
    std::lock_guard<std::mutex> l(gLock);
    gOpened.push_back({path, flags >= 0 && (flags & FD_CLOEXEC) != 0});
}

template <class Fn>
Fn next(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char*, int, ...);
using FopenFn = FILE* (*)(const char*, const char*);

int openVia(OpenFn real, const void* caller, const char* path, int flags, va_list ap)
{
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(ap, unsigned)) : 0;
    const int fd = real(path, flags, mode);
    note(caller, path, fd);
    return fd;
}

FILE* fopenVia(FopenFn real, const void* caller, const char* path, const char* mode)
{
    FILE* f = real(path, mode);
    if (f) note(caller, path, fileno(f));
    return f;
}

}  // namespace

extern "C" {

ZTK_EXPORT int open(const char* path, int flags, ...)
{
    static const OpenFn real = next<OpenFn>("open");
    va_list ap;
    va_start(ap, flags);
    const int fd = openVia(real, __builtin_return_address(0), path, flags, ap);
    va_end(ap);
    return fd;
}

ZTK_EXPORT int open64(const char* path, int flags, ...)
{
    static const OpenFn real = next<OpenFn>("open64");
    va_list ap;
    va_start(ap, flags);
    const int fd = openVia(real, __builtin_return_address(0), path, flags, ap);
    va_end(ap);
    return fd;
}

ZTK_EXPORT FILE* fopen(const char* path, const char* mode)
{
    static const FopenFn real = next<FopenFn>("fopen");
    return fopenVia(real, __builtin_return_address(0), path, mode);
}

ZTK_EXPORT FILE* fopen64(const char* path, const char* mode)
{
    static const FopenFn real = next<FopenFn>("fopen64");
    return fopenVia(real, __builtin_return_address(0), path, mode);
}

// The UEFI variable is read through a shell's pipe; on the simulated board
// the firmware stand-in behind this one serves it from a file.
ZTK_EXPORT FILE* popen(const char* command, const char* type)
{
    static const FopenFn real = next<FopenFn>("popen");
    FILE* f = real(command, type);
    if (f) note(__builtin_return_address(0), "popen", fileno(f));
    return f;
}

}  // extern "C"

namespace {

TEST(Descriptors, EveryOneTheIdentificationOpensIsCloseOnExec)
{
    // No ID in the F-segment: the identification reads "/dev/mem", then
    // probes the release files and reads the UEFI variable.
    ztksim::Board board = ztksim::SimBoard().release(ztksim::ReleaseFile::Lsb).build();
    board.setFirmwareImage(std::vector<std::uint8_t>(0x10000, 0));
    board.setUefiVariable(std::string("\x07\0\0\0", 4) + "*PFID VXA-2260B");
    ASSERT_EQ(ZTK_DLL_Init(), 0);
    ZTK_DLL_DeInit();
    std::lock_guard<std::mutex> l(gLock);
    bool devMem = false, release = false, uefi = false;
    for (const Opened& o : gOpened) {
        EXPECT_TRUE(o.closeOnExec) << o.path;
        devMem |= o.path == "/dev/mem";
        release |= o.path.find("release") != std::string::npos;
        uefi |= o.path == "popen";
    }
    EXPECT_TRUE(devMem);
    EXPECT_TRUE(release);
    EXPECT_TRUE(uefi);
}

}  // namespace
