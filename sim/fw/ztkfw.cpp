// ztkfw.cpp - firmware stand-in libztkfw.so.
//
// Preloaded into a process on the simulated board (or linked into a test
// executable ahead of libc), it answers the few platform accesses with which
// the kit identifies and attaches the board, and gives the board a /run/ztk
// of its own:
// - "/dev/mem": an image of the first MiB of physical memory whose
//   F-segment (0xF0000..0xFFFFF) is the board's firmware, or EACCES when the
//   board denies raw memory access;
// - "/etc/centos-release", "/etc/lsb-release": present or absent as the
//   board says;
// - the shell command that prints the UEFI variable PFID: the board's bytes;
// - the LCD module's serial port (LCM_PORT): the terminal of the board's
//   simulated module (lcm.hpp);
// - ioperm and iopl: granted;
// - "/run/ztk" and every path below it, where the kit keeps what the
//   hardware cannot report back (the levels last driven on the GPIO
//   outputs): the same names below the board's own /run, "<state
//   file>.run".  A machine has one /run/ztk, but
//   each board has its own outputs: boards side by side must not share the
//   record, and all processes on one board must, whoever runs them (an
//   ordinary user cannot create the machine's /run/ztk), for open, fopen,
//   mkdir and fstatat (with which the kit checks, before each use, that a
//   path still names the file it mapped).  The name is matched as spelt
//   ("/run/ztk" or "/run/ztk/..."), the way the kit spells it; other calls
//   (stat, unlink, ...) see the machine's /run.
// Everything else, and everything while ZTKSIM_STATE is unset, goes to the
// real functions untouched.  The real functions are the next definitions in
// the loader's search order, so sanitizer runtimes that intercept the same
// functions still see every call first.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "biosidtable.h"
#include "driver.hpp"
#include "ztkexport.h"

namespace {

namespace fw = ztksim::firmware;

enum class Special { None, DevMem, Centos, Lsb, Run, LcmPort };

constexpr char kRunZtk[] = "/run/ztk";
constexpr size_t kMachineRunLength = 4;  // "/run", which the board's own folder replaces
constexpr size_t kPathMax = 4096;

// "/run/ztk" itself or a path below it.
bool inRunZtk(const char* path)
{
    constexpr size_t n = sizeof kRunZtk - 1;
    return path && std::strncmp(path, kRunZtk, n) == 0 && (path[n] == '\0' || path[n] == '/');
}

Special classify(const char* path)
{
    if (!path) return Special::None;
    if (inRunZtk(path)) return Special::Run;
    if (std::strcmp(path, "/dev/mem") == 0) return Special::DevMem;
    if (std::strcmp(path, LCM_PORT) == 0) return Special::LcmPort;
    if (std::strcmp(path, "/etc/centos-release") == 0) return Special::Centos;
    if (std::strcmp(path, "/etc/lsb-release") == 0) return Special::Lsb;
    return Special::None;
}

// The board's state file, nullptr while the process is on no board.
const char* boardState()
{
    const char* s = std::getenv("ZTKSIM_STATE");
    return s && *s ? s : nullptr;
}

bool onBoard()
{
    return boardState() != nullptr;
}

template <class F>
F next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using FopenFn = FILE* (*)(const char*, const char*);
using PopenFn = FILE* (*)(const char*, const char*);
using IopermFn = int (*)(unsigned long, unsigned long, int);
using IoplFn = int (*)(int);
using MkdirFn = int (*)(const char*, mode_t);

OpenFn realOpen()
{
    static OpenFn f = next<OpenFn>("open");
    return f;
}

FopenFn realFopen()
{
    static FopenFn f = next<FopenFn>("fopen");
    return f;
}

int fail(int e)
{
    errno = e;
    return -1;
}

// The board's stand-in for the release file `which` names, in `path`; 0
// or an errno value.
int releaseFilePath(Special which, char (&path)[kPathMax])
{
    return fw::releasePath(which == Special::Centos ? ztksim::ReleaseFile::Centos : ztksim::ReleaseFile::Lsb,
                           path, sizeof path);
}

// The descriptor for a special path, or -1 with errno set.
int openSpecial(Special which, int flags)
{
    if (which == Special::DevMem) {
        // The image is opened read-write whatever the caller asked for, so
        // both the kit's O_RDWR | O_SYNC open and a shared read-only mapping
        // work on it.
        int fd = -1;
        int e = fw::openDevMem((flags & O_CLOEXEC) != 0, &fd);
        return e ? fail(e) : fd;
    }
    if (which == Special::LcmPort) {
        int fd = -1;
        int e = fw::openLcmPort(flags, &fd);
        return e ? fail(e) : fd;
    }
    char path[kPathMax];
    int e = releaseFilePath(which, path);
    if (e) return fail(e);
    return realOpen()(path, flags & ~(O_CREAT | O_EXCL | O_TRUNC | O_TMPFILE));
}

FILE* fopenSpecial(Special which, const char* mode)
{
    if (which == Special::DevMem || which == Special::LcmPort) {
        // The mode's "e" is close-on-exec; a terminal never becomes the
        // caller's controlling one.
        const int flags =
            O_RDWR | (std::strchr(mode, 'e') ? O_CLOEXEC : 0) | (which == Special::LcmPort ? O_NOCTTY : 0);
        int fd = openSpecial(which, flags);
        if (fd < 0) return nullptr;
        FILE* f = fdopen(fd, mode);
        if (!f) close(fd);
        return f;
    }
    char path[kPathMax];
    int e = releaseFilePath(which, path);
    if (e) {
        errno = e;
        return nullptr;
    }
    return realFopen()(path, mode);
}

mode_t modeArgument(int flags, va_list ap)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(ap, unsigned int)) : 0;
}

// The board's /run, as last made for the board of state file `state` by
// this thread.  A check of a path (fstatat) finds it here, as the kit
// checks before every use of a shared file: making the folder again on
// each check would cost the simulated board a system call that a real one
// does not make.  A folder removed since then makes the check fail, and
// the kit's open that follows makes it again.
struct MadeRunFolder {
    char state[kPathMax];
    char dir[kPathMax];
};
thread_local MadeRunFolder tMade = {};

enum class Making { Always, Once };

// The board's /run in `dir` (a copy) or, when `making` allows the folder
// this thread made last, that one; nullptr with errno set when the folder
// cannot be made.
const char* boardRunFolder(char (&dir)[kPathMax], Making making, const char* state)
{
    if (making == Making::Once && std::strcmp(state, tMade.state) == 0) return tMade.dir;
    const int e = fw::runFolder(dir, sizeof dir);
    if (e) {
        errno = e;
        return nullptr;
    }
    const size_t n = std::strlen(state);
    if (n < sizeof tMade.state) {
        std::memcpy(tMade.state, state, n + 1);
        std::memcpy(tMade.dir, dir, std::strlen(dir) + 1);
    }
    return dir;
}

// The board's copy of `path` (in /run/ztk), in `buf`, for the board of
// state file `state`; nullptr with errno set when the board's /run cannot
// be made.
const char* boardRunPath(const char* path, char (&buf)[kPathMax], Making making, const char* state)
{
    // A state file kept in the machine's /run/ztk is already the board's
    // own; redirecting there would recurse, as the core opens the state
    // file through these very functions.
    if (inRunZtk(state)) return path;
    char made[kPathMax];
    const char* dir = boardRunFolder(made, making, state);
    if (!dir) return nullptr;
    const char* below = path + kMachineRunLength;
    const size_t n = std::strlen(dir);
    const size_t m = std::strlen(below);
    if (n + m >= sizeof buf) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    std::memcpy(buf, dir, n);
    std::memcpy(buf + n, below, m + 1);
    return buf;
}

// One body for every call that takes a path: `real(path)` runs the real
// function on the path as given or, for /run/ztk on the board, on the
// board's copy; `special(which)` answers the firmware's files.  `failed` is
// what the call returns on failure.
template <class R, class Real, class SpecialFn>
R onPath(R failed, const char* path, Real real, SpecialFn special, Making making = Making::Always)
{
    const Special s = classify(path);
    const char* state = s == Special::None ? nullptr : boardState();
    if (!state) return real(path);
    if (s != Special::Run) return special(s);
    char buf[kPathMax];
    const char* p = boardRunPath(path, buf, making, state);
    return p ? real(p) : failed;
}

// The open family: `real` is the next definition of the variant the caller
// used, called as real(path, flags, mode).
template <class Real>
int openVia(Real real, const char* path, int flags, mode_t mode)
{
    return onPath(
        -1, path, [&](const char* p) { return real(p, flags, mode); },
        [flags](Special s) { return openSpecial(s, flags); });
}

// Only absolute paths are redirected, so dirfd does not matter for them.
template <class Real>
int openAtVia(Real real, int dirfd, const char* path, int flags, mode_t mode)
{
    return openVia([real, dirfd](const char* p, int f, mode_t m) { return real(dirfd, p, f, m); }, path,
                   flags, mode);
}

FILE* fopenVia(FopenFn real, const char* path, const char* mode)
{
    return onPath<FILE*>(
        nullptr, path, [&](const char* p) { return real(p, mode); },
        [mode](Special s) { return fopenSpecial(s, mode); });
}

// A check of a /run/ztk path sees the board's copy; the firmware's files
// are checked as the machine has them.
template <class Real, class Stat>
int fstatAtVia(Real real, int dirfd, const char* path, Stat* st, int flags)
{
    return onPath(
        -1, path, [&](const char* p) { return real(dirfd, p, st, flags); },
        [&](Special) { return real(dirfd, path, st, flags); }, Making::Once);
}

}  // namespace

extern "C" {

ZTK_EXPORT int open(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = modeArgument(flags, ap);
    va_end(ap);
    return openVia(realOpen(), path, flags, mode);
}

ZTK_EXPORT int open64(const char* path, int flags, ...)
{
    static OpenFn real = next<OpenFn>("open64");
    va_list ap;
    va_start(ap, flags);
    mode_t mode = modeArgument(flags, ap);
    va_end(ap);
    return openVia(real, path, flags, mode);
}

// Fortified builds route open() through these.
ZTK_EXPORT int __open_2(const char* path, int flags)
{
    static auto real = next<int (*)(const char*, int)>("__open_2");
    return openVia([](const char* p, int f, mode_t) { return real(p, f); }, path, flags, 0);
}

ZTK_EXPORT int __open64_2(const char* path, int flags)
{
    static auto real = next<int (*)(const char*, int)>("__open64_2");
    return openVia([](const char* p, int f, mode_t) { return real(p, f); }, path, flags, 0);
}

ZTK_EXPORT int openat(int dirfd, const char* path, int flags, ...)
{
    static OpenAtFn real = next<OpenAtFn>("openat");
    va_list ap;
    va_start(ap, flags);
    mode_t mode = modeArgument(flags, ap);
    va_end(ap);
    return openAtVia(real, dirfd, path, flags, mode);
}

ZTK_EXPORT int openat64(int dirfd, const char* path, int flags, ...)
{
    static OpenAtFn real = next<OpenAtFn>("openat64");
    va_list ap;
    va_start(ap, flags);
    mode_t mode = modeArgument(flags, ap);
    va_end(ap);
    return openAtVia(real, dirfd, path, flags, mode);
}

ZTK_EXPORT FILE* fopen(const char* path, const char* mode)
{
    return fopenVia(realFopen(), path, mode);
}

ZTK_EXPORT FILE* fopen64(const char* path, const char* mode)
{
    static FopenFn real = next<FopenFn>("fopen64");
    return fopenVia(real, path, mode);
}

// The kit makes /run/ztk when it is missing; the firmware's files are no
// folders, so a mkdir of one goes to the machine as it is.
ZTK_EXPORT int mkdir(const char* path, mode_t mode) noexcept
{
    static MkdirFn real = next<MkdirFn>("mkdir");
    return onPath(
        -1, path, [mode](const char* p) { return real(p, mode); }, [&](Special) { return real(path, mode); });
}

ZTK_EXPORT int fstatat(int dirfd, const char* path, struct stat* st, int flags) noexcept
{
    static auto real = next<int (*)(int, const char*, struct stat*, int)>("fstatat");
    return fstatAtVia(real, dirfd, path, st, flags);
}

ZTK_EXPORT int fstatat64(int dirfd, const char* path, struct stat64* st, int flags) noexcept
{
    static auto real = next<int (*)(int, const char*, struct stat64*, int)>("fstatat64");
    return fstatAtVia(real, dirfd, path, st, flags);
}

ZTK_EXPORT FILE* popen(const char* command, const char* type)
{
    static PopenFn real = next<PopenFn>("popen");
    if (!command || !type || std::strcmp(command, UEFI_VARIABLE) != 0 || type[0] != 'r' || !onBoard())
        return real(command, type);
    // No shell: the variable's bytes come from a file of the board's, and
    // pclose on the stream closes it like any other.  A close-on-exec
    // stream ("re") is asked for as the caller asked for it.
    char path[kPathMax];
    int e = fw::uefiOutputPath(path, sizeof path);
    if (e) {
        errno = e;
        return nullptr;
    }
    return realFopen()(path, std::strchr(type, 'e') ? "re" : "r");
}

ZTK_EXPORT int ioperm(unsigned long from, unsigned long num, int turnOn)
{
    static IopermFn real = next<IopermFn>("ioperm");
    return onBoard() ? 0 : real(from, num, turnOn);
}

ZTK_EXPORT int iopl(int level)
{
    static IoplFn real = next<IoplFn>("iopl");
    return onBoard() ? 0 : real(level);
}

}  // extern "C"
