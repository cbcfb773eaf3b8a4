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
// unloads (see "calls in flight" below).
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

// --- calls in flight -------------------------------------------------------------
//
// A call counts itself in flight before it reads the readiness flags, and
// ZTK_DLL_DeInit clears fBoardReady before it looks at the counts.  Each
// thread counts in a slot of its own: one cache line per slot, written only
// by its owner, so the fast path has no shared write and no locked
// instruction.  The slot holds a sequence number, odd while its thread is
// inside a call (nested calls count with the outermost one).  The ordering
// that makes this sound:
//
//   call:   slot = odd  ->  compiler barrier  ->  load fBoardReady
//   DeInit: store fBoardReady = false (seq_cst)  ->  membarrier  ->  load slots
//
// membarrier(PRIVATE_EXPEDITED) makes every running thread of the process
// pass a full memory barrier before it returns (a thread that is not running
// has passed one when it was switched out).  Take a call that found
// fBoardReady set.  If its barrier point came after its load, it came after
// its slot store as well, so DeInit's loads see the odd value.  If it came
// before the load, DeInit's store was visible by then, so the load found the
// flag clear: a contradiction.  Either DeInit sees the call or the call
// answers -3 without touching the library.  Where membarrier is not
// available the call stores its slot with a seq_cst exchange and loads the
// flag seq_cst, and DeInit stores and loads seq_cst: the same two orders,
// now from the single total order of seq_cst operations.
//
// A call leaves with a release store of the next (even) number and DeInit
// loads acquire (seq_cst), so everything the call did in the board library
// happens before the unload.  DeInit waits per slot, not for a moment when
// all are even: a slot that was odd has moved on once its value changes,
// however busy its thread keeps it with calls that answer -3.
//
// Threads beyond the slots share one counter of calls in flight, with
// locked instructions; DeInit waits for it to read 0.

constexpr unsigned kCallSlots = 256;

struct alignas(64) CallSlot {
    std::atomic<unsigned> udwSeq{0};  // odd while the owner is inside a call
    std::atomic<bool> fOwned{false};
};
CallSlot gCallSlots[kCallSlots];
alignas(64) std::atomic<unsigned> gSharedInFlight{0};
alignas(64) std::atomic<unsigned> gNextSlot{0};
// The process is registered for membarrier(PRIVATE_EXPEDITED): calls enter
// with a plain store.  Set once by the first ZTK_DLL_Init, never cleared.
std::atomic<bool> fLightEntry{false};

// This thread's slot, claimed at its first call and given back when the
// thread ends.  Trivial initial-exec TLS: the library is linked by the
// application, so every access is one %fs-relative instruction, without a
// call into the loader or a first-use guard.
struct ThreadCalls {
    CallSlot* slot;
    unsigned seq;    // the slot's value, as this thread last wrote it
    unsigned depth;  // this thread's calls in flight, nested ones included
    bool placed;
};
[[gnu::tls_model("initial-exec")]] thread_local ThreadCalls tCalls;

// Gives the slot back as its thread ends; later calls of the thread (from
// other destructors) count in the shared counter.  The library is never
// unloaded (-z nodelete), so the destructor outlives every thread.
pthread_key_t gSlotKey;
pthread_once_t gSlotKeyOnce = PTHREAD_ONCE_INIT;

void releaseSlot(void* slot)
{
    tCalls.slot = nullptr;
    static_cast<CallSlot*>(slot)->fOwned.store(false, std::memory_order_release);
}

[[gnu::noinline]] void placeThread() noexcept
{
    ThreadCalls& t = tCalls;
    t.placed = true;
    pthread_once(&gSlotKeyOnce, [] {
        if (pthread_key_create(&gSlotKey, releaseSlot) != 0) gSlotKey = static_cast<pthread_key_t>(-1);
    });
    // Without the key a slot could not be given back: the shared counter.
    if (gSlotKey == static_cast<pthread_key_t>(-1)) return;
    const unsigned start = gNextSlot.fetch_add(1, std::memory_order_relaxed);
    for (unsigned i = 0; i < kCallSlots; ++i) {
        CallSlot& s = gCallSlots[(start + i) % kCallSlots];
        bool expected = false;
        if (!s.fOwned.load(std::memory_order_relaxed) &&
            s.fOwned.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
            if (pthread_setspecific(gSlotKey, &s) != 0) {
                s.fOwned.store(false, std::memory_order_release);
                return;
            }
            t.slot = &s;
            // Numbers carry on from the last owner's, so a DeInit that saw
            // it inside sees the slot move on.
            t.seq = s.udwSeq.load(std::memory_order_relaxed);
            return;
        }
    }
}

[[gnu::always_inline]] inline void enterCall() noexcept
{
    ThreadCalls& t = tCalls;
    if (t.depth++ != 0) return;  // the outermost call counts for this thread
    if (!t.placed) placeThread();
    if (CallSlot* s = t.slot) {
        const unsigned seq = ++t.seq;
        if (fLightEntry.load(std::memory_order_relaxed)) {
            s->udwSeq.store(seq, std::memory_order_relaxed);
            std::atomic_signal_fence(std::memory_order_seq_cst);
        } else {
            s->udwSeq.exchange(seq, std::memory_order_seq_cst);
        }
    } else {
        gSharedInFlight.fetch_add(1, std::memory_order_seq_cst);
    }
}

[[gnu::always_inline]] inline void leaveCall() noexcept
{
    ThreadCalls& t = tCalls;
    if (--t.depth != 0) return;
    if (CallSlot* s = t.slot)
        s->udwSeq.store(++t.seq, std::memory_order_release);
    else
        gSharedInFlight.fetch_sub(1, std::memory_order_release);
}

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

// The frame of every call that runs in the board library or in the
// hardware-monitor plug-in: in flight, then attached or -3, then the body.
// A call answered -3 leaves at once, before anything is looked up.
template <class Body>
int attachedCall(Body&& body) noexcept
{
    enterCall();
    if (!fDllReady.load() || !fBoardReady.load()) {
        leaveCall();
        return ZTK_ERR_NOTOPEN;
    }
    const int iResult = guarded(body);
    leaveCall();
    return iResult;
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
    return attachedCall([&] { return boardEntry<Fn>(sym)(a...); });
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
    return attachedCall([&] { return lookup<Fn>(hwmHandle(), sym)(a...); });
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

// --- event pollers ---------------------------------------------------------------------

// Polling intervals in milliseconds, one slot per event source; slot 1
// belongs to none.  Written by registration, read by the poller before
// every sleep.
constexpr int kCallbackSlots = 7;
std::atomic<unsigned short> uwCallbackTimer[kCallbackSlots] = {150, 150, 150, 150, 150, 150, 150};

constexpr unsigned short kMinInterval = 10;
constexpr unsigned short kMaxInterval = 999;

// How long an unregistration from an application thread waits for the
// source's running callback to return: far beyond one interval (at most
// 999 ms) plus one read.
constexpr long kUnregisterWaitMs = 5000;

// A point `ms` from now on the monotonic clock.
timespec deadlineAfter(long ms)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += ms / 1000;
    t.tv_nsec += (ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

// Waits on `cv` until `done()` or the deadline; false on time-out.
template <class Done>
bool waitUntil(pthread_cond_t& cv, pthread_mutex_t& m, const timespec& deadline, Done done)
{
    while (!done())
        if (pthread_cond_clockwait(&cv, &m, CLOCK_MONOTONIC, &deadline) == ETIMEDOUT) return done();
    return true;
}

// The registration state of one source, statically initialised and never
// destroyed, so a poller still running at process exit finds it intact.
//
// No lock is held while a callback runs, while a thread is joined, or while
// a poller reads its source, so a callback may call any registration
// function, its own source's included:
// - the registration calls of a source run one at a time under `lock`, so
//   of simultaneous first registrations exactly one stores its callback;
// - an unregistration clears the callback; the poller ends at its next loop
//   test.  Called on an application thread it waits (without the lock)
//   until the poller has passed that test, and joins it if it ended there;
//   called on a poller thread (from a callback) it does not wait, and a
//   poller that nobody waits for detaches itself as it ends;
// - a registration while the poller is still on its way out (cleared, not
//   yet at its loop test) hands the new callback to that same thread
//   instead of starting a second one: one source never has two pollers,
//   so its callbacks never overlap.
struct PollerSync {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    // Wakes the sleeping poller and the unregistrations waiting for it.
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    // The fields below are guarded by `lock`.
    bool fAlive = false;      // a poller thread runs and has not decided to end
    bool fUnjoined = false;   // one has ended and a waiting unregistration joins it
    pthread_t idEnded{};      // that one
    unsigned udwWaiters = 0;  // unregistrations waiting for the poller's loop test
    unsigned long udwEpoch = 0;      // changes of the stored callback
    unsigned long udwSeenEpoch = 0;  // the epoch the poller's last loop test saw
};

// Set on every poller thread: registration calls from a callback never wait.
thread_local bool fOnPoller = false;

// One event source: its registered callback (null when none; the poller
// runs while it is set), thread, registration state, interval slot,
// previous status and the rule that reads the source and decides whether
// there is an event.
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

// With the source's lock held: sleeps the source's current interval, or
// less when the callback has changed since the loop test.
template <class Msg>
void sleepInterval(const Poller<Msg>& p)
{
    PollerSync& s = p.sync;
    waitUntil(s.changed, s.lock, deadlineAfter(uwCallbackTimer[p.slot].load()),
              [&] { return s.udwEpoch != s.udwSeenEpoch; });
}

// The loop of every poller.  The loop test runs under the source's lock, so
// a registration sees either a poller that will test again or one that has
// ended.  The callback is read again right before the call, so a poller
// never calls a callback that has been cleared.
template <class Msg>
void* pollLoop(const Poller<Msg>& p)
{
    fOnPoller = true;
    PollerSync& s = p.sync;
    pthread_mutex_lock(&s.lock);
    for (;;) {
        s.udwSeenEpoch = s.udwEpoch;
        if (s.udwWaiters) pthread_cond_broadcast(&s.changed);
        if (p.callback.load() == nullptr) break;
        pthread_mutex_unlock(&s.lock);
        Msg msg{};
        if (p.event(p.preStatus, msg)) {
            stamp(msg.stuTime);
            if (auto callback = p.callback.load()) callback(msg);
        }
        pthread_mutex_lock(&s.lock);
        sleepInterval(p);
    }
    s.fAlive = false;
    // A waiting unregistration joins it; one join at a time is pending, so a
    // later poller that ends before that join has happened detaches itself.
    if (s.udwWaiters && !s.fUnjoined) {
        s.fUnjoined = true;
        s.idEnded = pthread_self();
    } else {
        pthread_detach(pthread_self());
    }
    pthread_mutex_unlock(&s.lock);
    return nullptr;
}

// Called with the source's lock held, on an application thread; releases
// it.  Waits until the poller has passed its loop test after the latest
// change of the callback, and joins it if it ended there.  0, or -6 when
// the running callback has not returned within kUnregisterWaitMs.
template <class Msg>
int awaitPoller(const Poller<Msg>& p)
{
    PollerSync& s = p.sync;
    const unsigned long epoch = s.udwEpoch;
    ++s.udwWaiters;
    pthread_cond_broadcast(&s.changed);  // cuts the poller's sleep short
    const bool passed = waitUntil(s.changed, s.lock, deadlineAfter(kUnregisterWaitMs),
                                  [&] { return !s.fAlive || s.udwSeenEpoch >= epoch; });
    --s.udwWaiters;
    const bool join = s.fUnjoined;
    s.fUnjoined = false;
    const pthread_t ended = s.idEnded;
    pthread_mutex_unlock(&s.lock);
    // It has left its loop for good: the join returns at once.
    if (join) pthread_join(ended, nullptr);
    return passed ? 0 : ZTK_ERR_BUSY;
}

// Registration of every source: pCallback registers and starts the poller,
// null unregisters.  The interval is stored before the registration state
// is looked at, so a call answered -6, and an unregistering one, still
// changes the running poller's interval.
template <class Msg>
int registerPoller(const Poller<Msg>& p, typename Poller<Msg>::Callback pCallback,
                   unsigned short uwmSec) noexcept
{
    if (!fDllReady.load() || !fBoardReady.load()) return ZTK_ERR_NOTOPEN;
    if (p.needsLcmOpen && !fLcmOpened.load()) return ZTK_ERR_NOTOPEN;
    if (uwmSec < kMinInterval || uwmSec > kMaxInterval) return ZTK_ERR_PARAM;
    uwCallbackTimer[p.slot].store(uwmSec);
    PollerSync& s = p.sync;
    pthread_mutex_lock(&s.lock);
    // Every change of the callback wakes the poller to its loop test.
    auto change = [&](typename Poller<Msg>::Callback callback) {
        p.callback.store(callback);
        ++s.udwEpoch;
        pthread_cond_broadcast(&s.changed);
    };
    int iResult = 0;
    if (!pCallback) {
        if (p.callback.load() != nullptr) change(nullptr);
        // A callback's own call returns at once: its poller calls nothing
        // more of this registration and ends at its next loop test.
        if (s.fAlive && !fOnPoller) return awaitPoller(p);
    } else if (p.callback.load() != nullptr) {
        iResult = ZTK_ERR_BUSY;
    } else {
        change(pCallback);
        // A poller on its way out carries on with the new callback.
        if (!s.fAlive) {
            s.fAlive = pthread_create(&p.id, nullptr, p.thread, nullptr) == 0;
            if (!s.fAlive) {
                change(nullptr);
                iResult = ZTK_ERR_FAILURE;
            }
        }
    }
    pthread_mutex_unlock(&s.lock);
    return iResult;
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

// --- one lifecycle step at a time ----------------------------------------------------

// ZTK_DLL_Init and ZTK_DLL_DeInit run one at a time.  An Init that comes
// while another Init runs waits for it and answers its result, so no caller
// sees 0 before the board is attached; a step that comes while a DeInit runs
// waits for it and then does its own work.  The waits are bounded: longer
// than an identification and an attach take, and than a DeInit that waits
// out kDrainMs.
constexpr long kLifecycleWaitMs = 10000;

struct Lifecycle {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    enum Step { kIdle, kInit, kDeInit };
    // Guarded by `lock`.
    Step step = kIdle;
    pthread_t runner{};             // the thread running `step`
    unsigned long udwInitsDone = 0;
    int iInitResult = 0;  // of the latest Init that ran
};
Lifecycle gLifecycle;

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
