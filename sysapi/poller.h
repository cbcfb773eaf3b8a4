// poller.h - the engine of the event pollers (the *Callback functions):
// one polling thread per source, its registration, its loop and the
// callbacks that call back in.  Internal, one translation unit: see
// state.h.
#ifndef ZTK_SYSAPI_POLLER_H
#define ZTK_SYSAPI_POLLER_H

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <ctime>

#include "state.h"

namespace {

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

// The parts of one event source that the engine works with; each source
// declares them once, as an EventSource below.
template <class Msg>
struct Poller {
    using Callback = void (*)(Msg);
    // The registered callback, null when none; the poller runs while it is set.
    std::atomic<Callback>* callback;
    void* (*thread)(void*);
    pthread_t* id;
    TimerSlot timer;
    // The previous status, used by this source's poller only and kept for the
    // life of the process, so a new registration carries on from it.
    std::uint32_t* preStatus;
    // Reads the source; on an event fills the message (all but its time) and
    // updates the previous status.
    bool (*event)(std::uint32_t& preStatus, Msg& msg);
    // The source only polls while the LCD module is open.
    bool needsLcmOpen;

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

// One event source, declared once in its family file:
//
//   using HwmEvents = EventSource<INTRUSION_MSG, TimerSlot::kHwm, hwmEvent>;
//
// with the source's message, its slot of uwCallbackTimer (which names the
// source), its event rule, the previous status its first reading is compared
// with (0 unless given) and, for a source that only polls while the LCD
// module is open, kLcmOpenNeeded.  The callback, the poller's thread and its
// previous status are the source's own, statically initialised and never
// destroyed.  The family's *Callback function is HwmEvents::registration.
constexpr bool kLcmOpenNeeded = true;

template <class Msg, TimerSlot Slot, bool (*Event)(std::uint32_t&, Msg&), std::uint32_t InitialStatus = 0,
          bool NeedsLcmOpen = false>
struct EventSource {
    static_assert(Slot != TimerSlot::kNone, "an event source has a slot of its own");
    using Callback = typename Poller<Msg>::Callback;

    inline static std::atomic<Callback> callback{nullptr};
    inline static pthread_t id{};
    inline static std::uint32_t preStatus = InitialStatus;
    static void* thread(void*) { return pollLoop(poller); }
    static constexpr Poller<Msg> poller{&callback, &thread, &id, Slot, &preStatus, Event, NeedsLcmOpen};

    static int registration(Callback pCallback, unsigned short uwmSec) noexcept
    {
        return registerPoller(poller, pCallback, uwmSec);
    }
};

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

// The child's copies of the pollers, after a fork (see fork.h).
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

}  // namespace

#endif  // ZTK_SYSAPI_POLLER_H
