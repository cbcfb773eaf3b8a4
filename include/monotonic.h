/*
 * monotonic.h - deadlines on the monotonic clock, for the bounded waits of
 * the API library (lifecycle, pollers) and the programs that model them.
 *
 * Internal and header-only: nothing here is exported.
 */
#ifndef ZTK_MONOTONIC_H
#define ZTK_MONOTONIC_H

#include <time.h>

namespace ztkclock {

// A point `ms` from now on the monotonic clock.
inline timespec deadlineAfter(long ms) noexcept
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

}  // namespace ztkclock

#endif  // ZTK_MONOTONIC_H
