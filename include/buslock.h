/*
 * buslock.h - the board-wide SMBus bus lock.  Header-only and internal:
 * every user compiles its own copy, nothing is exported.
 *
 * The slot multiplexer is one device for every process on the board and
 * stays on the slot switched last until the next switch.  Whoever switches
 * it or talks to a device on the bus (the LAN-bypass and EEPROM plug-ins,
 * eepcheck, bypasscheck) holds this lock from its first switch to its last
 * transfer, so that operations on different slots never land in each other's
 * devices.
 *
 * The lock is the mutex of a shared record (sharedrecord.h) with no data of
 * its own: every thread of every process competes for it, a waiter sleeps
 * until the release, and a holder that dies leaves it to the next.  No wait
 * lasts longer than ztkplugin::kLockWait; a caller that does not get the
 * lock in that time, or finds no usable lock file, must fail and leave the
 * bus alone: going on unlocked is exactly the fault the lock exists to
 * prevent.
 */
#ifndef ZTK_BUSLOCK_H
#define ZTK_BUSLOCK_H

#include "pluginutil.h"
#include "sharedrecord.h"

#ifdef __cplusplus

namespace ztkplugin {

// The file name predates the EEPROM users; it stays, so that the lock file
// an older kit left empty in /run/ztk is taken over in place.  A process of
// the older kit that still runs takes an flock on that file, which this
// lock does not see: after an upgrade, restart every program that uses the
// kit (the board's /run is cleared at boot anyway).
constexpr char kBusLockName[] = "vxa2260lbp.lock";
constexpr char kBusLockPath[] = "/run/ztk/vxa2260lbp.lock";

// Holds the bus lock for one operation.
using BusLock = DeviceLock<LockOnlyRecord<kBusLockName, kBusLockPath>>;

// Runs one bus operation under the bus lock, in the frame of guarded().
// Without the whole lock nothing is sent: another process could switch the
// multiplexer under the operation.
template <typename Op>
int serialised(Op op) noexcept
{
    return guarded([&] {
        BusLock hold;
        if (!hold.held()) throw ZTK_ERR_FAILURE;
        op();
    });
}

}  // namespace ztkplugin

#endif /* __cplusplus */

#endif /* ZTK_BUSLOCK_H */
