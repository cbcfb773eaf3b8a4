// store.hpp - finding, creating and mapping the board's state file.
//
// One process keeps one mapping per state file (all sim libraries reach it
// through libztksimcore.so).  Mappings are cached by path and re-made when
// the path names another file than before (the file was replaced by a
// reset of a corrupt board, or removed and made anew).
//
// The simulated driver looks its board up on every call, so it goes
// through a cache of its own: each thread keeps the mapping it last used,
// and takes it again without a system call or a process-wide lock while
// ZTKSIM_STATE is unchanged, the header is whole and the file has not been
// retired (layout.hpp).  Everything in the simulator that replaces or
// removes a state file retires it first.
#pragma once

#include <sys/types.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "callpath.hpp"
#include "layout.hpp"

namespace ztksim::detail {

// Raised for a state file that cannot be used.  `corrupt` tells a foreign or
// damaged file (replace it with a reset) from an I/O failure.
class StateError : public std::runtime_error {
  public:
    StateError(const std::string& what, bool corrupt) : std::runtime_error(what), corrupt_(corrupt) {}
    bool corrupt() const { return corrupt_; }

  private:
    bool corrupt_;
};

class Mapping {
  public:
    Mapping(std::string path, int fd, dev_t dev, ino_t ino, StateFile* file)
        : path_(std::move(path)), fd_(fd), dev_(dev), ino_(ino), file_(file)
    {
    }
    ~Mapping();
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    const std::string& path() const { return path_; }
    bool same(dev_t dev, ino_t ino) const { return dev == dev_ && ino == ino_; }
    bool same(const Mapping& other) const { return same(other.dev_, other.ino_); }
    StateFile& file() { return *file_; }
    bool retired() const { return file_->header.retired.load(std::memory_order_acquire) != 0; }

  private:
    std::string path_;
    int fd_;
    dev_t dev_;
    ino_t ino_;
    StateFile* file_;
};

// The state path of this process: ZTKSIM_STATE, else the per-user default
// (whose folder is made on demand).
std::string statePath();

// The mapping of the board at `path`; a missing file is created with the
// default board.  Throws StateError.
std::shared_ptr<Mapping> openBoard(const std::string& path);

// Replaces the file at `path` by a fresh default board (used for corrupt or
// foreign files; a valid board is reset in place by the caller).  A valid
// board found there all the same is retired before it is replaced.
void replaceBoard(const std::string& path);

// Retires the board at `path` and drops its cached mapping (its folder is
// about to go): processes that have it mapped fail their next call instead
// of carrying on with a board nobody can see any more.
void retireBoard(const std::string& path);

// The mapping of the board at statePath() for a driver call on this thread
// (see above); throws StateError like openBoard.  The mapping stays valid
// until this thread's next call of it.
ZTKSIM_CALL_PATH Mapping& driverBoard();

// The board's own /run beside its state file: "<state file>.run".  Like a
// machine's /run it starts empty at power-on: every fresh board (a reset, a
// replaced file, a missing file made anew) empties it.
std::string runFolder(const std::string& statePath);
void clearRunFolder(const std::string& statePath);
// What a reboot does to /run while the programs on the board keep running
// (a watchdog reset): every regular file below the board's /run is emptied
// in place, never removed, so a lock a program holds on one stays the lock
// everybody else takes.  An empty GPIO output record reads as all outputs
// low, as the outputs are after the reset.
void emptyRunFolder(const std::string& statePath);

// How long anything waits for a board's lock.  Nothing holds it for more
// than one short update, so a lock that does not come free in this time
// has damaged lock words or a holder that is stopped.
constexpr int kLockWaitSeconds = 2;

// Holds the board's lock; a lock left by a process that died is taken over.
// A lock that cannot be had within kLockWaitSeconds, or whose words are
// damaged, throws a StateError marked corrupt (a reset replaces the file),
// unless `mustHold` is false: whatever replaces or retires the file goes on
// without it, since nobody can be working under such a lock.
class Locked {
  public:
    ZTKSIM_CALL_PATH explicit Locked(Mapping& m, bool mustHold = true);
    ZTKSIM_CALL_PATH ~Locked();
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    bool held() const { return held_; }

  private:
    pthread_mutex_t* mutex_;
    bool held_ = false;
};

// Runs f(StateFile&) under the board's lock on the board that `find()`
// gives (a Mapping& or a shared_ptr to one), and looks again when that
// board was retired before the lock was held: f always works on the board
// at the path, never on one replaced meanwhile.
inline Mapping& mappingOf(Mapping& m)
{
    return m;
}
inline Mapping& mappingOf(const std::shared_ptr<Mapping>& m)
{
    return *m;
}

template <class Find, class F>
ZTKSIM_CALL_PATH auto underLock(Find find, F f)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto&& held = find();  // keeps a shared mapping alive for the call
        Mapping& mapping = mappingOf(held);
        Locked lock(mapping);
        if (!mapping.retired()) return f(mapping.file());
    }
    throw StateError("the board keeps being replaced", false);
}

}  // namespace ztksim::detail
