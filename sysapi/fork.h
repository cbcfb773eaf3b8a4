// fork.h - the fresh start of a forked child.  Internal, one translation
// unit: see state.h.
#ifndef ZTK_SYSAPI_FORK_H
#define ZTK_SYSAPI_FORK_H

#include <pthread.h>

#include "inflight.h"
#include "poller.h"
#include "state.h"

namespace {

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

#endif  // ZTK_SYSAPI_FORK_H
