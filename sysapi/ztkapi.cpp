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
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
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

// --- library state ------------------------------------------------------------

// Set at the start of ZTK_DLL_Init; cleared when identification fails and
// by ZTK_DLL_DeInit.
std::atomic<bool> fDllReady{false};
// A board library is loaded and has accepted the board.
std::atomic<bool> fBoardReady{false};
// The board library; null when none is loaded.
std::atomic<void*> pLibHandle{nullptr};
// This library's own handle of the hardware-monitor plug-in, for the two
// sensor-text calls.  Opened on first use, never closed.
std::atomic<void*> pHwmHandle{nullptr};
// The LCD module has been opened by the application.
std::atomic<bool> fLcmOpened{false};

// Written only by the ZTK_DLL_Init that won the fDllReady exchange.
LINUX_VER stuLinuxVer;

constexpr unsigned short kDllMajor = 0;
constexpr unsigned short kDllMinor = 1;
constexpr unsigned short kDllBuild = 32;

constexpr char kHwmPlugin[] = "vxa2260hwm.so";
constexpr const char* kReleaseFiles[] = {"/etc/centos-release", "/etc/lsb-release"};

// --- the forwarding frame -------------------------------------------------------

// Entry-point type of a declaration: the same result and parameters.  The
// levels below are plain C functions, so the noexcept of the declaration is
// dropped.
template <class Fn>
struct EntryPoint;
template <class R, class... A>
struct EntryPoint<R (*)(A...)> {
    using type = R (*)(A...);
};
template <class R, class... A>
struct EntryPoint<R (*)(A...) noexcept> {
    using type = R (*)(A...);
};

// A failure inside a frame is raised as its result code and becomes the
// result here; nothing ever leaves the library as an exception.
template <class Body>
int guarded(Body&& body) noexcept
{
    try {
        return body();
    } catch (int iCode) {
        return iCode;
    } catch (...) {
        return ZTK_ERR_FAILURE;
    }
}

// -3 until ZTK_DLL_Init has attached a board library.
void checkAttached()
{
    if (!fDllReady.load() || !fBoardReady.load()) throw ZTK_ERR_NOTOPEN;
}

// The loader's error state is per thread, so clearing it before and asking
// after the lookup tells a missing symbol apart even while other threads
// look up theirs.
template <class Fn>
typename EntryPoint<Fn>::type lookup(void* handle, const char* sym)
{
    dlerror();
    void* subPtr = dlsym(handle, sym);
    if (dlerror() != nullptr || subPtr == nullptr) throw ZTK_ERR_NOTSUPP;
    return reinterpret_cast<typename EntryPoint<Fn>::type>(subPtr);
}

// The board library's entry point `sym`, typed like the declaration Fn.
template <class Fn>
typename EntryPoint<Fn>::type boardEntry(const char* sym)
{
    // A null handle would make dlsym search the whole process.
    void* handle = pLibHandle.load();
    if (!handle) throw ZTK_ERR_NOTOPEN;
    return lookup<Fn>(handle, sym);
}

// The frame of every forwarder: readiness (-3), lookup of `sym` in the board
// library (-5), the call with the caller's arguments unchanged, and its
// result unchanged whatever its sign.  The arguments must have exactly the
// declaration's parameter types, so a forwarder cannot convert one silently.
template <class Fn, class... A>
int forward(const char* sym, A... a) noexcept
{
    static_assert(std::is_same_v<typename EntryPoint<Fn>::type, int (*)(A...)>,
                  "a forwarder passes exactly the parameters of its declaration");
    return guarded([&] {
        checkAttached();
        return boardEntry<Fn>(sym)(a...);
    });
}

// The frame of the LCD-module calls other than open and close: the module
// must be open (-3) before anything is looked up.
// Both checks answer -3, so the open check may come first.
template <class Fn, class... A>
int forwardLcm(const char* sym, A... a) noexcept
{
    return fLcmOpened.load() ? forward<Fn>(sym, a...) : ZTK_ERR_NOTOPEN;
}

// The hardware-monitor plug-in as this library opens it for the sensor
// texts.  A failed open is retried on the next call, so installing the
// plug-in later needs no restart.  Concurrent first calls may each open it;
// the loader hands all of them the same handle.
void* hwmHandle()
{
    void* handle = pHwmHandle.load();
    if (handle) return handle;
    handle = dlopen(kHwmPlugin, RTLD_LAZY);
    if (!handle) throw ZTK_ERR_NOTSUPP;
    pHwmHandle.store(handle);
    return handle;
}

// The frame of the two calls that go to the hardware-monitor plug-in
// directly, past the board library and its capability mask.
template <class Fn, class... A>
int forwardHwmPlugin(const char* sym, A... a) noexcept
{
    static_assert(std::is_same_v<typename EntryPoint<Fn>::type, int (*)(A...)>,
                  "a forwarder passes exactly the parameters of its declaration");
    return guarded([&] {
        checkAttached();
        return lookup<Fn>(hwmHandle(), sym)(a...);
    });
}

// --- board identification -----------------------------------------------------------

// Whether the distribution allows stage B: only a release file's presence
// counts, its content is not read.
bool _check_linux_version(LINUX_VER* pstuLinuxVer)
{
    pstuLinuxVer->OSindex = 0;
    for (unsigned char i = 0; i < sizeof kReleaseFiles / sizeof kReleaseFiles[0]; ++i) {
        if (FILE* fp = std::fopen(kReleaseFiles[i], "r")) {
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
    const int fd = open("/dev/mem", O_RDWR | O_SYNC);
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
    FILE* fp = popen(UEFI_VARIABLE, "r");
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
        fBoardReady.store(true);
        return 0;
    });
}

int _innerZTK_DLL_ReleaseBoardLib()
{
    using ReleaseMutex = void (*)();
    if (fBoardReady.load()) {
        void* handle = pLibHandle.load();
        try {
            lookup<ReleaseMutex>(handle, "_subReleaseMutex")();
        } catch (int) {
            // A board library without resources to free is released all the same.
        }
        // The old library stays attached when it cannot be unloaded.
        if (dlclose(handle) != 0) return ZTK_ERR_BUSY;
    }
    fBoardReady.store(false);
    pLibHandle.store(nullptr);
    return 0;
}

// --- event pollers ---------------------------------------------------------------------

// Polling intervals in milliseconds, one slot per event source; slot 1
// belongs to none.  Written by registration, read by the poller before
// every sleep.
constexpr int kCallbackSlots = 7;
std::atomic<unsigned short> uwCallbackTimer[kCallbackSlots] = {150, 150, 150, 150, 150, 150, 150};

constexpr unsigned short kMinInterval = 10;
constexpr unsigned short kMaxInterval = 999;

// Locks of one source, statically initialised and never destroyed, so a
// poller still running at process exit finds them intact.
struct PollerSync {
    // Serialises registration calls of the source: the thread id is written
    // by one and joined by the next.
    pthread_mutex_t registration = PTHREAD_MUTEX_INITIALIZER;
    // Lets unregistration cut the poller's sleep short.
    pthread_mutex_t sleep = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
};

class Locked {
  public:
    explicit Locked(pthread_mutex_t& m) : m_(m) { pthread_mutex_lock(&m_); }
    ~Locked() { pthread_mutex_unlock(&m_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

  private:
    pthread_mutex_t& m_;
};

// One event source: its registered callback (null when none; the poller
// runs while it is set), thread, locks, interval slot, previous status and
// the rule that reads the source and decides whether there is an event.
template <class Msg>
struct Poller {
    using Callback = void (*)(Msg);
    std::atomic<Callback>& callback;
    pthread_t& id;
    PollerSync& sync;
    int slot;
    // The previous status, used by this source's poller only and kept for the
    // life of the process, so a new registration carries on from it.
    std::uint32_t& preStatus;
    // Reads the source; on an event fills the message (all but its time) and
    // updates the previous status.
    bool (*event)(std::uint32_t& preStatus, Msg& msg);
    void* (*thread)(void*);
    bool needsLcmOpen;
};

// Local time of now, from a thread-safe conversion.
void stamp(INTRUSION_TIME& t)
{
    const std::time_t now = std::time(nullptr);
    std::tm lt{};
    localtime_r(&now, &lt);
    t.uwYear = static_cast<unsigned short>(lt.tm_year + 1900);
    t.ubMonth = static_cast<unsigned char>(lt.tm_mon + 1);
    t.ubDay = static_cast<unsigned char>(lt.tm_mday);
    t.ubHour = static_cast<unsigned char>(lt.tm_hour);
    t.ubMinute = static_cast<unsigned char>(lt.tm_min);
    t.ubSecond = static_cast<unsigned char>(lt.tm_sec);
}

// Sleeps the source's current interval, or less when the callback is
// cleared meanwhile.
template <class Msg>
void sleepInterval(const Poller<Msg>& p)
{
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const long ms = uwCallbackTimer[p.slot].load();
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += (ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    Locked l(p.sync.sleep);
    while (p.callback.load() != nullptr)
        if (pthread_cond_clockwait(&p.sync.wake, &p.sync.sleep, CLOCK_MONOTONIC, &deadline) == ETIMEDOUT)
            break;
}

// The loop of every poller.  The callback is read again right before the
// call, so a poller never calls a callback that has been cleared.
template <class Msg>
void* pollLoop(const Poller<Msg>& p)
{
    while (p.callback.load() != nullptr) {
        Msg msg{};
        if (p.event(p.preStatus, msg)) {
            stamp(msg.stuTime);
            if (auto callback = p.callback.load()) callback(msg);
        }
        sleepInterval(p);
    }
    return nullptr;
}

// Registration of every source: pCallback registers and starts the poller,
// null unregisters and waits until the poller has ended.  The interval is
// stored before the registration state is looked at, so a call answered -6,
// and an unregistering one, still changes the running poller's interval.
template <class Msg>
int registerPoller(const Poller<Msg>& p, typename Poller<Msg>::Callback pCallback,
                   unsigned short uwmSec) noexcept
{
    if (!fDllReady.load() || !fBoardReady.load()) return ZTK_ERR_NOTOPEN;
    if (p.needsLcmOpen && !fLcmOpened.load()) return ZTK_ERR_NOTOPEN;
    if (uwmSec < kMinInterval || uwmSec > kMaxInterval) return ZTK_ERR_PARAM;
    uwCallbackTimer[p.slot].store(uwmSec);
    Locked registration(p.sync.registration);
    const bool running = p.callback.load() != nullptr;
    if (!pCallback) {
        if (running) {
            p.callback.store(nullptr);
            {
                Locked l(p.sync.sleep);
                pthread_cond_signal(&p.sync.wake);
            }
            pthread_join(p.id, nullptr);
        }
        return 0;
    }
    if (running) return ZTK_ERR_BUSY;
    p.callback.store(pCallback);
    if (pthread_create(&p.id, nullptr, p.thread, nullptr) != 0) {
        p.callback.store(nullptr);
        return ZTK_ERR_FAILURE;
    }
    return 0;
}

// The event rule of the case-open, reset-button, PSU and ignition sources:
// an event whenever the status differs from the previous one.
bool statusChanged(std::uint32_t current, std::uint32_t& preStatus, INTRUSION_MSG& msg)
{
    if (current == preStatus) return false;
    msg.udwOccurItem = preStatus ^ current;
    msg.udwStatus = current;
    preStatus = current;
    return true;
}

}  // namespace

// --- lifecycle ---------------------------------------------------------------------------

extern "C" ZTK_EXPORT int ZTK_DLL_Init(void) noexcept
{
    BIOSID_LIB stuBiosLib;
    std::memset(&stuBiosLib, 0, sizeof stuBiosLib);
    // Exactly one caller proceeds; a second one finds the library initialised.
    if (fDllReady.exchange(true)) return 0;
    if (!_inner_get_boardlib(&stuBiosLib)) {
        fDllReady.store(false);
        return ZTK_ERR_MISMATCH;
    }
    return _innerZTK_DLL_LoadBoardLib(stuBiosLib);
}

extern "C" ZTK_EXPORT int ZTK_DLL_DeInit(void) noexcept
{
    _innerZTK_DLL_ReleaseBoardLib();
    fDllReady.store(false);
    return 0;
}

extern "C" ZTK_EXPORT int ZTK_DLL_Version(DLL_VERSION* pstuDllVersion) noexcept
{
    return guarded([&] {
        checkAttached();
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
