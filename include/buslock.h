/*
 * buslock.h - the board-wide SMBus bus lock.  Header-only and internal:
 * every user compiles its own copy, nothing is exported.
 *
 * The slot multiplexer is one device for every process on the board and
 * stays on the slot switched last until the next switch.  Whoever switches
 * it (the LAN-bypass and EEPROM plug-ins, eepcheck, bypasscheck) holds this
 * lock from its first switch to its last transfer, so that operations on
 * different slots never land in each other's devices.
 *
 * The lock has two parts.  An exclusive flock(2) on one file orders open
 * file descriptions: every process, and every library within one process
 * that keeps its own descriptor, competes for it.  The threads that share
 * one descriptor are ordered by an in-process mutex first.
 */
#ifndef ZTK_BUSLOCK_H
#define ZTK_BUSLOCK_H

#include <errno.h>
#include <sys/file.h>
#include <unistd.h>

#include <mutex>

#include "pluginutil.h"

#ifdef __cplusplus

namespace ztkplugin {

// The file name predates the EEPROM users; it stays, so that processes of
// every version of the kit meet on the same lock.
constexpr char kBusLockPath[] = "/run/ztk/vxa2260lbp.lock";

namespace buslock_detail {

struct State {
    std::mutex threads;
    int fd = -1;      // guarded by threads
    pid_t pid = -1;   // process that opened fd
};

inline State& state() noexcept
{
    static State s;
    return s;
}

}  // namespace buslock_detail

// Holds the bus lock for one operation.  The descriptor is kept for the life
// of the process and opened again in a forked child, whose inherited
// descriptor would share the parent's lock instead of competing with it.
class BusLock {
  public:
    BusLock() noexcept : hold_(buslock_detail::state().threads)
    {
        buslock_detail::State& s = buslock_detail::state();
        if (s.pid != getpid()) {
            if (s.fd >= 0) close(s.fd);
            s.fd = openRunFile(kBusLockPath);
            s.pid = getpid();
        }
        if (s.fd < 0) return;
        while (flock(s.fd, LOCK_EX) != 0) {
            if (errno != EINTR) return;
        }
        held_ = true;
    }
    ~BusLock()
    {
        if (held_) flock(buslock_detail::state().fd, LOCK_UN);
    }
    BusLock(const BusLock&) = delete;
    BusLock& operator=(const BusLock&) = delete;

    // Whether the board-wide part is held.
    bool held() const noexcept { return held_; }

  private:
    std::lock_guard<std::mutex> hold_;
    bool held_ = false;
};

}  // namespace ztkplugin

#endif /* __cplusplus */

#endif /* ZTK_BUSLOCK_H */
