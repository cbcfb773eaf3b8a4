// frame.h - the frame every family of the API library libztkapi.so is
// written in: the library state and its readiness checks, the count of
// calls in flight that ZTK_DLL_DeInit waits for, the forwarding frames, the
// engine of the event pollers, and the fresh start of a forked child.
//
// Internal.  The library is one translation unit: ztkapi.cpp includes this
// header and then the family files (*_lvl1.cpp), each of which includes it
// as well, so that every family file also reads and compiles on its own.
// Everything here has internal linkage and belongs to that one translation
// unit; no other may include it.
#ifndef ZTK_SYSAPI_FRAME_H
#define ZTK_SYSAPI_FRAME_H

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <type_traits>

#include "symlookup.h"
#include "ztkexport.h"
#include "ztkinc.h"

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

constexpr char kHwmPlugin[] = "vxa2260hwm.so";

// ZTK_DLL_Init and ZTK_DLL_DeInit run one at a time (ztkapi.cpp): the step
// that runs and the thread that runs it.
struct Lifecycle {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    enum Step { kIdle, kInit, kDeInit };
    // Guarded by `lock`.
    Step step = kIdle;
    pthread_t runner{};  // the thread running `step`
    unsigned long udwInitsDone = 0;
    int iInitResult = 0;  // of the latest Init that ran
};
Lifecycle gLifecycle;

// Registers the fork handlers of this library; once, from the first
// ZTK_DLL_Init or the first call of any thread (see "fork" below).
inline void watchForks() noexcept;

// --- the forwarding frame -------------------------------------------------------

using ztkdl::EntryPointT;
using ztkdl::lookup;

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

inline void releaseSlot(void* slot)
{
    tCalls.slot = nullptr;
    static_cast<CallSlot*>(slot)->fOwned.store(false, std::memory_order_release);
}

[[gnu::noinline]] inline void placeThread() noexcept
{
    ThreadCalls& t = tCalls;
    t.placed = true;
    watchForks();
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

// In a forked child, which has only the thread that forked: the calls that
// the parent's other threads had in flight never return here, and their
// slots are free.  The forking thread's own calls are still in flight.
// Plain stores only: nothing else runs in the child yet.
inline void forgetCallsOfOtherThreads() noexcept
{
    CallSlot* const own = tCalls.slot;
    for (CallSlot& s : gCallSlots) {
        if (&s == own) continue;
        const unsigned seq = s.udwSeq.load(std::memory_order_relaxed);
        if (seq & 1) s.udwSeq.store(seq + 1, std::memory_order_relaxed);
        s.fOwned.store(false, std::memory_order_relaxed);
    }
    gSharedInFlight.store(!own && tCalls.depth != 0 ? 1 : 0, std::memory_order_relaxed);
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

// The board library's entry point `sym`, typed like the declaration Fn.
template <class Fn>
EntryPointT<Fn> boardEntry(const char* sym)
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
// A missing entry point is answered without raising it: families the board
// library lacks (the vehicle families on this board) are polled, and an
// exception thrown on every poll costs more than the rest of the call.
template <class Fn, class... A>
int forward(const char* sym, A... a) noexcept
{
    static_assert(std::is_same_v<EntryPointT<Fn>, int (*)(A...)>,
                  "a forwarder passes exactly the parameters of its declaration");
    return attachedCall([&] {
        // A null handle would make dlsym search the whole process.
        void* handle = pLibHandle.load();
        if (!handle) return ZTK_ERR_NOTOPEN;
        const EntryPointT<Fn> entry = ztkdl::find<EntryPointT<Fn>>(handle, sym);
        return entry ? entry(a...) : ZTK_ERR_NOTSUPP;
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
// texts (-5 when it cannot be opened).  A failed open is retried on the next
// call, so installing the plug-in later needs no restart.
inline void* hwmHandle()
{
    void* handle = ztkdl::openOnce(pHwmHandle, kHwmPlugin, RTLD_LAZY);
    if (!handle) throw ZTK_ERR_NOTSUPP;
    return handle;
}

// The frame of the two calls that go to the hardware-monitor plug-in
// directly, past the board library and its capability mask.
template <class Fn, class... A>
int forwardHwmPlugin(const char* sym, A... a) noexcept
{
    static_assert(std::is_same_v<EntryPointT<Fn>, int (*)(A...)>,
                  "a forwarder passes exactly the parameters of its declaration");
    return attachedCall([&] { return lookup<Fn>(hwmHandle(), sym)(a...); });
}

// --- event pollers ---------------------------------------------------------------------

// Polling intervals in milliseconds, one slot per event source; slot 1
// belongs to none.  Written by registration, read by the poller before
// every sleep.
constexpr int kCallbackSlots = 7;
std::atomic<unsigned short> uwCallbackTimer[kCallbackSlots] = {150, 150, 150, 150, 150, 150, 150};

// Each source's slot of uwCallbackTimer.
enum class TimerSlot : int { kNone = -1, kGpi = 0, kLcm = 2, kHwm = 3, kSwr = 4, kPsu = 5, kIgn = 6 };

constexpr unsigned short kMinInterval = 10;
constexpr unsigned short kMaxInterval = 999;

// How long an unregistration from an application thread waits for the
// source's running callback to return: far beyond one interval (at most
// 999 ms) plus one read.
constexpr long kUnregisterWaitMs = 5000;

// A point `ms` from now on the monotonic clock.
inline timespec deadlineAfter(long ms)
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
// One per slot of uwCallbackTimer: the slot names the source.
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
    bool fAlive = false;             // a poller thread runs and has not decided to end
    bool fUnjoined = false;          // one has ended and a waiting unregistration joins it
    pthread_t idEnded{};             // that one
    unsigned udwWaiters = 0;         // unregistrations waiting for the poller's loop test
    unsigned long udwEpoch = 0;      // changes of the stored callback
    unsigned long udwSeenEpoch = 0;  // the epoch the poller's last loop test saw
    // The source's stored callback and how to clear it, for a forked child
    // (whose copy of the poller does not run); set by every registration.
    void* storedCallback = nullptr;
    void (*clearStored)(void* stored) = nullptr;
};
PollerSync gPollerSync[kCallbackSlots];

// On a poller thread, its source: registration calls from a callback never
// wait, and a child forked from a callback keeps that source's poller.
thread_local PollerSync* tPolling = nullptr;

// One event source, wired by name:
//
//   constexpr auto hwmPoller = Poller<INTRUSION_MSG>{}
//                                  .withCallback(HwmCallback)
//                                  .withThread(hwmCB_thread, id_hwmCB)
//                                  .withTimer(TimerSlot::kHwm)
//                                  .withPreStatus(udwHwmPreStatus)
//                                  .withEvent(hwmEvent);
//
// and .requiringOpenLcm() for a source that only polls while the LCD module
// is open.  `wired()` tells whether every part has been given; each source
// checks it at compile time.
template <class Msg>
struct Poller {
    using Callback = void (*)(Msg);
    // The registered callback, null when none; the poller runs while it is set.
    std::atomic<Callback>* callback = nullptr;
    void* (*thread)(void*) = nullptr;
    pthread_t* id = nullptr;
    TimerSlot timer = TimerSlot::kNone;
    // The previous status, used by this source's poller only and kept for the
    // life of the process, so a new registration carries on from it.
    std::uint32_t* preStatus = nullptr;
    // Reads the source; on an event fills the message (all but its time) and
    // updates the previous status.
    bool (*event)(std::uint32_t& preStatus, Msg& msg) = nullptr;
    bool needsLcmOpen = false;

    constexpr Poller withCallback(std::atomic<Callback>& stored) const
    {
        Poller p = *this;
        p.callback = &stored;
        return p;
    }
    constexpr Poller withThread(void* (*body)(void*), pthread_t& idSlot) const
    {
        Poller p = *this;
        p.thread = body;
        p.id = &idSlot;
        return p;
    }
    constexpr Poller withTimer(TimerSlot slot) const
    {
        Poller p = *this;
        p.timer = slot;
        return p;
    }
    constexpr Poller withPreStatus(std::uint32_t& previous) const
    {
        Poller p = *this;
        p.preStatus = &previous;
        return p;
    }
    constexpr Poller withEvent(bool (*rule)(std::uint32_t&, Msg&)) const
    {
        Poller p = *this;
        p.event = rule;
        return p;
    }
    constexpr Poller requiringOpenLcm() const
    {
        Poller p = *this;
        p.needsLcmOpen = true;
        return p;
    }
    // (withThread gives the thread function and its id together; the id
    // stands for both, as a function declared but not yet defined is no
    // constant in every build.)
    constexpr bool wired() const { return callback && id && timer != TimerSlot::kNone && preStatus && event; }
    std::atomic<unsigned short>& interval() const { return uwCallbackTimer[static_cast<int>(timer)]; }
    PollerSync& sync() const { return gPollerSync[static_cast<int>(timer)]; }
};

// Local time of now, from a thread-safe conversion.
inline void stamp(INTRUSION_TIME& t)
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
    PollerSync& s = p.sync();
    waitUntil(s.changed, s.lock, deadlineAfter(p.interval().load()),
              [&] { return s.udwEpoch != s.udwSeenEpoch; });
}

// The loop of every poller.  The loop test runs under the source's lock, so
// a registration sees either a poller that will test again or one that has
// ended.  The callback is read again right before the call, so a poller
// never calls a callback that has been cleared.
template <class Msg>
void* pollLoop(const Poller<Msg>& p)
{
    PollerSync& s = p.sync();
    tPolling = &s;
    pthread_mutex_lock(&s.lock);
    for (;;) {
        s.udwSeenEpoch = s.udwEpoch;
        if (s.udwWaiters) pthread_cond_broadcast(&s.changed);
        if (p.callback->load() == nullptr) break;
        pthread_mutex_unlock(&s.lock);
        Msg msg{};
        if (p.event(*p.preStatus, msg)) {
            stamp(msg.stuTime);
            if (auto callback = p.callback->load()) callback(msg);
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
    PollerSync& s = p.sync();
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

// Whether the source has a callback stored or a poller still running.
template <class Msg>
bool registered(const Poller<Msg>& p)
{
    PollerSync& s = p.sync();
    pthread_mutex_lock(&s.lock);
    const bool busy = p.callback->load() != nullptr || s.fAlive;
    pthread_mutex_unlock(&s.lock);
    return busy;
}

// Registration of every source: pCallback registers and starts the poller,
// null unregisters.  Registering needs the source readable (library
// attached, LCD module open); unregistering needs it only when nothing is
// registered, so a poller left running when the library was de-initialised
// or the module closed can still be ended (0, as any unregistration).  The
// interval is stored before the registration state is looked at, so a call
// answered -6, and an unregistering one, still changes the running poller's
// interval.
template <class Msg>
int registerPoller(const Poller<Msg>& p, typename Poller<Msg>::Callback pCallback,
                   unsigned short uwmSec) noexcept
{
    const bool readable = fDllReady.load() && fBoardReady.load() && (!p.needsLcmOpen || fLcmOpened.load());
    if (!readable && (pCallback || !registered(p))) return ZTK_ERR_NOTOPEN;
    if (uwmSec < kMinInterval || uwmSec > kMaxInterval) return ZTK_ERR_PARAM;
    p.interval().store(uwmSec);
    PollerSync& s = p.sync();
    pthread_mutex_lock(&s.lock);
    using Callback = typename Poller<Msg>::Callback;
    s.storedCallback = p.callback;
    s.clearStored = [](void* stored) { static_cast<std::atomic<Callback>*>(stored)->store(nullptr); };
    // Every change of the callback wakes the poller to its loop test.
    auto change = [&](Callback callback) {
        p.callback->store(callback);
        ++s.udwEpoch;
        pthread_cond_broadcast(&s.changed);
    };
    int iResult = 0;
    if (!pCallback) {
        if (p.callback->load() != nullptr) change(nullptr);
        // A callback's own call returns at once: its poller calls nothing
        // more of this registration and ends at its next loop test.
        if (s.fAlive && !tPolling) return awaitPoller(p);
    } else if (p.callback->load() != nullptr) {
        iResult = ZTK_ERR_BUSY;
    } else {
        change(pCallback);
        // A poller on its way out carries on with the new callback.
        if (!s.fAlive) {
            s.fAlive = pthread_create(p.id, nullptr, p.thread, nullptr) == 0;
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
inline bool statusChanged(std::uint32_t current, std::uint32_t& preStatus, INTRUSION_MSG& msg)
{
    if (current == preStatus) return false;
    msg.udwOccurItem = preStatus ^ current;
    msg.udwStatus = current;
    preStatus = current;
    return true;
}

// --- fork --------------------------------------------------------------------------------
//
// A forked child has one thread, a copy of the one that forked; the others
// and their pollers do not exist there.  The child handler gives the child
// a fresh lifecycle before fork() returns in it:
// - no calls in flight but the forking thread's own, so its DeInit does not
//   wait for calls that will never return, and detaches;
// - no pollers but the forking thread's own (when it forks from a
//   callback, it is that poller): their registrations are dropped without a
//   join, so the child can register the same sources again;
// - a ZTK_DLL_Init or ZTK_DLL_DeInit that another thread had under way is
//   not finished in the child: the child starts de-initialised unless the
//   board was attached;
// - every lock and condition of this library is initialised afresh, as a
//   thread of the parent may have held it at the fork.
// It only stores and re-initialises: it allocates nothing and takes no lock.

inline void dropPollersOfOtherThreads() noexcept
{
    for (PollerSync& s : gPollerSync) {
        if (&s != tPolling) {
            if (s.clearStored) s.clearStored(s.storedCallback);
            s.fAlive = false;
        }
        s.fUnjoined = false;
        s.udwWaiters = 0;
        pthread_mutex_init(&s.lock, nullptr);
        pthread_cond_init(&s.changed, nullptr);
    }
}

inline void restartLifecycle() noexcept
{
    Lifecycle& lc = gLifecycle;
    if (lc.step != Lifecycle::kIdle && !pthread_equal(lc.runner, pthread_self())) {
        if (!fBoardReady.load()) fDllReady.store(false);
        lc.step = Lifecycle::kIdle;
    }
    pthread_mutex_init(&lc.lock, nullptr);
    pthread_cond_init(&lc.changed, nullptr);
}

inline void afterForkInChild() noexcept
{
    forgetCallsOfOtherThreads();
    dropPollersOfOtherThreads();
    restartLifecycle();
}

pthread_once_t gForkWatchOnce = PTHREAD_ONCE_INIT;

// From the first use, not from a constructor: the handler is in place before
// any state it resets exists, whatever order libraries are initialised in.
// The library is never unloaded, so the handler outlives every fork.
inline void watchForks() noexcept
{
    pthread_once(&gForkWatchOnce, [] { pthread_atfork(nullptr, nullptr, afterForkInChild); });
}

}  // namespace

#endif  // ZTK_SYSAPI_FRAME_H
