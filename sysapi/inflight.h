// inflight.h - the count of calls in flight that ZTK_DLL_DeInit waits for
// before it unloads the board library, and the frame of every call that
// runs in the board library or a plug-in.  Internal, one translation unit:
// see state.h.
#ifndef ZTK_SYSAPI_INFLIGHT_H
#define ZTK_SYSAPI_INFLIGHT_H

#include <pthread.h>

#include <atomic>

#include "state.h"

namespace {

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

}  // namespace

// A thread's first call registers the fork handlers (placeThread), which
// reset these counts in a forked child.
#include "fork.h"

#endif  // ZTK_SYSAPI_INFLIGHT_H
