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
 * The lock has two parts.  An exclusive flock(2) on one private file in
 * /run/ztk orders open file descriptions: every process, and every library
 * within one process that keeps its own descriptor, competes for it.  The
 * threads that share one descriptor are ordered by an in-process lock first.
 * Neither wait lasts longer than ztkplugin::kLockWait (together); a caller
 * that does not get the whole lock in that time, or finds no usable lock
 * file, must fail and leave the bus alone: going on unlocked is exactly the
 * fault the lock exists to prevent.
 */
#ifndef ZTK_BUSLOCK_H
#define ZTK_BUSLOCK_H

#include <sys/file.h>
#include <unistd.h>

#include "pluginutil.h"

#ifdef __cplusplus

namespace ztkplugin {

// The file name predates the EEPROM users; it stays, so that processes of
// every version of the kit meet on the same lock.
constexpr char kBusLockName[] = "vxa2260lbp.lock";
constexpr char kBusLockPath[] = "/run/ztk/vxa2260lbp.lock";

namespace buslock_detail {

// The descriptor is kept for the life of the process (opened again after a
// failure, and in a forked child, whose inherited descriptor would share
// the parent's lock instead of competing with it).  Only the holder of the
// in-process lock, or the fork handler, touches it.
struct Descriptor {
    static int& fd() noexcept
    {
        static int d = -1;
        return d;
    }
    static void afterFork() noexcept
    {
        if (fd() >= 0) close(fd());
        fd() = -1;
    }
};

using Threads = ProcessMutex<Descriptor>;

}  // namespace buslock_detail

// Holds the bus lock for one operation.
class BusLock {
  public:
    BusLock() noexcept
    {
        const Deadline until = lockDeadline();
        if (!buslock_detail::Threads::lockUntil(until)) return;
        threads_ = true;
        int& fd = buslock_detail::Descriptor::fd();
        if (fd < 0) fd = openRunFile(kBusLockName);
        held_ = fd >= 0 && lockFileUntil(fd, until);
    }
    ~BusLock()
    {
        if (held_) flock(buslock_detail::Descriptor::fd(), LOCK_UN);
        if (threads_) buslock_detail::Threads::unlock();
    }
    BusLock(const BusLock&) = delete;
    BusLock& operator=(const BusLock&) = delete;

    // Whether the whole board-wide lock is held.  When false the caller must
    // fail with -1 and touch no hardware.
    bool held() const noexcept { return held_; }

  private:
    bool threads_ = false;
    bool held_ = false;
};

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
