// ztkapi.cpp - the API library libztkapi.so, the only library an
// application links.
//
// ZTK_DLL_Init identifies the board by the BIOS ID in its firmware, loads
// the board library that the ID maps to and attaches it.  From then on every
// ZTK_<FAMILY>_<Op> looks up _subZTK_<FAMILY>_<Op> in the board library and
// returns its result unchanged.  The per-family forwarders live in the
// *_lvl1.cpp files included at the end: this library is one translation
// unit.
//
// Library state is shared with every thread that calls the API, including
// the event pollers, so all of it is atomic.  Only the two library handles
// are kept; entry points are looked up afresh on every call, so a board
// library that is replaced between DeInit and Init is seen as it is.
//
// ZTK_DLL_DeInit unloads the board library while other threads may still be
// calling the API and the pollers keep polling, so every call that runs in
// the board library, or looks a symbol up in it, counts itself in flight
// first; DeInit stops new calls and waits for those in flight before it
// unloads (see inflight.h).
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/membarrier.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <type_traits>

#include "biosid.hpp"
#include "biosidtable.h"
#include "fork.h"
#include "forwarding.h"
#include "sdkinner.h"
#include "ztkexport.h"
#include "ztkinc.h"

// Distribution probe; decides whether the UEFI variable may be read.
typedef struct DEF_LINUX_VER {
    unsigned char OSindex; /* 0 none, 1 "/etc/centos-release", 2 "/etc/lsb-release" */
    unsigned int dwMajor;  /* not filled */
    unsigned int dwMinor;  /* not filled */
} DEF_LINUX_VER;
typedef DEF_LINUX_VER LINUX_VER;

namespace {

// Written only by the ZTK_DLL_Init that won the fDllReady exchange.
LINUX_VER stuLinuxVer;

// The version the public header states, which a test ties to the project's.
constexpr unsigned short kDllMajor = ZTK_VERSION_MAJOR;
constexpr unsigned short kDllMinor = ZTK_VERSION_MINOR;
constexpr unsigned short kDllBuild = ZTK_VERSION_PATCH;

constexpr const char* kReleaseFiles[] = {"/etc/centos-release", "/etc/lsb-release"};

// Registers the process for the light entry; once, from ZTK_DLL_Init.
void enableLightEntry()
{
    if (fLightEntry.load()) return;
    if (syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0) fLightEntry.store(true);
}

// The full barrier on every thread that the light entry relies on.  A child
// of fork() starts unregistered, so a refusal registers and tries again.
bool heavyBarrier()
{
    if (!fLightEntry.load()) return true;  // every call entered with an exchange
    if (syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0) return true;
    return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0 &&
           syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0;
}

// How long ZTK_DLL_DeInit waits for calls in flight: longer than any call of
// the board library takes, bus-lock waits included.
constexpr long kDrainMs = 5000;

// After fBoardReady was cleared: true once every call that was in flight
// has left, false when that cannot be known within kDrainMs.  Called from
// inside a call (a callback of the board library, a signal handler), the
// caller's own frames still have to return into the library: false at once.
bool drainCalls()
{
    if (tCalls.depth != 0 || !heavyBarrier()) return false;
    unsigned inside[kCallSlots];
    for (unsigned i = 0; i < kCallSlots; ++i) inside[i] = gCallSlots[i].udwSeq.load();
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (long waitedUs = 0;;) {
        bool busy = gSharedInFlight.load() != 0;
        for (unsigned i = 0; i < kCallSlots; ++i) {
            if ((inside[i] & 1) == 0) continue;
            if (gCallSlots[i].udwSeq.load() != inside[i])
                inside[i] = 0;  // that call has left
            else
                busy = true;
        }
        if (!busy) return true;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long elapsedMs = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsedMs >= kDrainMs) return false;
        // Most calls end within microseconds; a bus transfer takes longer.
        const long pauseUs = waitedUs < 1000 ? 50 : 1000;
        timespec pause{0, pauseUs * 1000};
        nanosleep(&pause, nullptr);
        waitedUs += pauseUs;
    }
}

// --- board identification -----------------------------------------------------------

// Whether the distribution allows stage B: only a release file's presence
// counts, its content is not read.
bool _check_linux_version(LINUX_VER* pstuLinuxVer)
{
    pstuLinuxVer->OSindex = 0;
    for (unsigned char i = 0; i < sizeof kReleaseFiles / sizeof kReleaseFiles[0]; ++i) {
        if (FILE* fp = std::fopen(kReleaseFiles[i], "re")) {
            std::fclose(fp);
            pstuLinuxVer->OSindex = static_cast<unsigned char>(i + 1);
            return true;
        }
    }
    return false;
}

// Outcome of stage A.
enum class Fseg { Unreadable, Rejected, Accepted };

// Stage A: the BIOS ID in a private copy of the F-segment.  The mapping and
// the descriptor are released before the search, the copy right after it.
// A firmware that cannot be read at all ends identification: without raw
// memory access the board is not this kit's to drive.
Fseg identifyFromFseg()
{
    const int fd = open("/dev/mem", O_RDWR | O_SYNC | O_CLOEXEC);
    if (fd < 0) return Fseg::Unreadable;
    void* map = mmap(nullptr, ztkbiosid::kFsegSize, PROT_READ, MAP_SHARED, fd, ztkbiosid::kFsegBase);
    if (map == MAP_FAILED) {
        close(fd);
        return Fseg::Unreadable;
    }
    auto* pFseg = static_cast<unsigned char*>(std::malloc(ztkbiosid::kFsegSize));
    if (pFseg) {
        // Firmware memory is read one byte at a time, as the ROM decodes it.
        const volatile unsigned char* src = static_cast<const volatile unsigned char*>(map);
        for (std::size_t i = 0; i < ztkbiosid::kFsegSize; ++i) pFseg[i] = src[i];
    }
    munmap(map, ztkbiosid::kFsegSize);
    close(fd);
    if (!pFseg) return Fseg::Unreadable;
    char xid[ztkbiosid::kIdMax + 1];
    const bool accepted = ztkbiosid::acceptFseg(pFseg, ztkbiosid::kFsegSize, xid);
    std::free(pFseg);
    return accepted ? Fseg::Accepted : Fseg::Rejected;
}

// Stage B: the UEFI variable PFID, read through the shell.  Returns the
// mapping row its ID names, or -1.
int identifyFromUefi()
{
    if (!_check_linux_version(&stuLinuxVer)) return -1;
    FILE* fp = popen(UEFI_VARIABLE, "re");
    if (!fp) return -1;
    int reads[ztkbiosid::kUefiReads];
    reads[0] = std::fgetc(fp);
    if (reads[0] == EOF) {
        pclose(fp);
        return -1;
    }
    for (std::size_t i = 1; i < ztkbiosid::kUefiReads; ++i) reads[i] = std::fgetc(fp);
    pclose(fp);
    char xids[ztkbiosid::kIdMax + 1];
    char xid[ztkbiosid::kIdMax + 1];
    const std::size_t kept = ztkbiosid::keepPrintable(reads, ztkbiosid::kUefiReads, xids);
    return ztkbiosid::uefiRow(xids, kept, xid);
}

// Identification.  An accepted F-segment ID always selects row 0, whatever
// its suffix letter; the UEFI ID must equal a row exactly.  The record is
// written only on success.
bool _inner_get_boardlib(BIOSID_LIB* pstuBiosLib)
{
    int row;
    switch (identifyFromFseg()) {
        case Fseg::Unreadable:
            return false;
        case Fseg::Accepted:
            row = 0;
            break;
        default:
            row = identifyFromUefi();
            break;
    }
    if (row < 0) return false;
    *pstuBiosLib = biosid_mapping[row];
    return true;
}

// --- attach and detach ------------------------------------------------------------------

int _innerZTK_DLL_LoadBoardLib(BIOSID_LIB strLibName)
{
    using CheckBiosId = int (*)(BIOSID_LIB);
    return guarded([&] {
        if (!fDllReady.load()) throw ZTK_ERR_NOTOPEN;
        if (fBoardReady.load()) throw ZTK_ERR_BUSY;
        // By bare name: the loader's search path decides which file serves.
        void* handle = dlopen(strLibName.libname, RTLD_LAZY);
        pLibHandle.store(handle);
        if (!handle) throw ZTK_ERR_NOLIB;
        if (lookup<CheckBiosId>(handle, "_subCheckBiosID")(strLibName) != 0) throw ZTK_ERR_MISMATCH;
        enableLightEntry();
        fBoardReady.store(true);
        return 0;
    });
}

// New calls are stopped first and those in flight drained before the board
// library frees its resources and is unloaded.  A library that calls may
// still be in (a drain that ran out of time, a DeInit from inside a call)
// stays attached, as one that dlclose refuses: a later DeInit tries again.
int _innerZTK_DLL_ReleaseBoardLib()
{
    using ReleaseMutex = void (*)();
    if (fBoardReady.load()) {
        fBoardReady.store(false);
        if (!drainCalls()) {
            fBoardReady.store(true);
            return ZTK_ERR_BUSY;
        }
        void* handle = pLibHandle.load();
        try {
            lookup<ReleaseMutex>(handle, "_subReleaseMutex")();
        } catch (int) {
            // A board library without resources to free is released all the same.
        }
        // The old library stays attached when it cannot be unloaded.
        if (dlclose(handle) != 0) {
            fBoardReady.store(true);
            return ZTK_ERR_BUSY;
        }
    }
    fBoardReady.store(false);
    pLibHandle.store(nullptr);
    return 0;
}

// --- one lifecycle step at a time ----------------------------------------------------

// ZTK_DLL_Init and ZTK_DLL_DeInit run one at a time.  An Init that comes
// while another Init runs waits for it and answers its result, so no caller
// sees 0 before the board is attached; a step that comes while a DeInit runs
// waits for it and then does its own work.  The waits are bounded: longer
// than an identification and an attach take, and than a DeInit that waits
// out kDrainMs.
constexpr long kLifecycleWaitMs = 10000;

enum class Begin { kRun, kFollowed, kReentered, kTimedOut };

// Waits until no step runs and claims the next one for the caller (kRun).
// An Init that comes while another Init runs takes that one's result
// instead (kFollowed, into *followed).  A call from inside the running step
// (the board library calling back while it attaches or detaches) gets
// kReentered.
Begin beginStep(Lifecycle::Step step, int* followed)
{
    Lifecycle& lc = gLifecycle;
    const timespec deadline = deadlineAfter(kLifecycleWaitMs);
    pthread_mutex_lock(&lc.lock);
    Begin begun = Begin::kRun;
    while (lc.step != Lifecycle::kIdle) {
        if (pthread_equal(lc.runner, pthread_self())) {
            begun = Begin::kReentered;
            break;
        }
        if (followed && lc.step == Lifecycle::kInit) {
            const unsigned long done = lc.udwInitsDone;
            begun = waitUntil(lc.changed, lc.lock, deadline, [&] { return lc.udwInitsDone != done; })
                        ? Begin::kFollowed
                        : Begin::kTimedOut;
            *followed = lc.iInitResult;
            break;
        }
        if (!waitUntil(lc.changed, lc.lock, deadline, [&] { return lc.step == Lifecycle::kIdle; })) {
            begun = Begin::kTimedOut;
            break;
        }
    }
    if (begun == Begin::kRun) {
        lc.step = step;
        lc.runner = pthread_self();
    }
    pthread_mutex_unlock(&lc.lock);
    return begun;
}

// Ends the caller's step; an Init passes its result on to those waiting.
void endStep(const int* initResult)
{
    Lifecycle& lc = gLifecycle;
    pthread_mutex_lock(&lc.lock);
    if (initResult) {
        lc.iInitResult = *initResult;
        ++lc.udwInitsDone;
    }
    lc.step = Lifecycle::kIdle;
    pthread_cond_broadcast(&lc.changed);
    pthread_mutex_unlock(&lc.lock);
}

}  // namespace

// --- lifecycle ---------------------------------------------------------------------------

extern "C" ZTK_EXPORT int ZTK_DLL_Init(void) noexcept
{
    BIOSID_LIB stuBiosLib;
    std::memset(&stuBiosLib, 0, sizeof stuBiosLib);
    watchForks();
    int iResult = 0;
    switch (beginStep(Lifecycle::kInit, &iResult)) {
        case Begin::kFollowed:
            return iResult;
        case Begin::kReentered:
            return 0;  // from inside the running step: initialised already
        case Begin::kTimedOut:
            return ZTK_ERR_BUSY;
        case Begin::kRun:
            break;
    }
    if (fDllReady.load()) {
        // Initialised already: nothing is done again.
        endStep(&iResult);
        return iResult;
    }
    fDllReady.store(true);
    if (!_inner_get_boardlib(&stuBiosLib)) {
        fDllReady.store(false);
        iResult = ZTK_ERR_MISMATCH;
    } else {
        iResult = _innerZTK_DLL_LoadBoardLib(stuBiosLib);
    }
    endStep(&iResult);
    return iResult;
}

extern "C" ZTK_EXPORT int ZTK_DLL_DeInit(void) noexcept
{
    // Re-entered, or still waiting for a step that does not end: the running
    // step decides, nothing is done here.
    if (beginStep(Lifecycle::kDeInit, nullptr) != Begin::kRun) return 0;
    _innerZTK_DLL_ReleaseBoardLib();
    fDllReady.store(false);
    endStep(nullptr);
    return 0;
}

extern "C" ZTK_EXPORT int ZTK_DLL_Version(DLL_VERSION* pstuDllVersion) noexcept
{
    return attachedCall([&] {
        const int iResult = boardEntry<decltype(&ZTK_DLL_Version)>("_subZTK_DLL_Version")(pstuDllVersion);
        // This library's own numbers, whatever the board library answered.
        pstuDllVersion->uwDllMajor = kDllMajor;
        pstuDllVersion->uwDllMinor = kDllMinor;
        pstuDllVersion->uwDllBuild = kDllBuild;
        return iResult;
    });
}

// --- the families ------------------------------------------------------------------------

#include "can_lvl1.cpp"
#include "eep_lvl1.cpp"
#include "gpio_lvl1.cpp"
#include "gps_lvl1.cpp"
#include "gsr_lvl1.cpp"
#include "hwm_lvl1.cpp"
#include "ign_lvl1.cpp"
#include "lbp_lvl1.cpp"
#include "lcm_lvl1.cpp"
#include "poe_lvl1.cpp"
#include "psu_lvl1.cpp"
#include "sled_lvl1.cpp"
#include "swr_lvl1.cpp"
#include "wdt_lvl1.cpp"
