/*
 * pluginutil.h - small pieces the feature plug-ins (and the SMBus utilities)
 * share.  Header-only and internal: each user compiles its own copy, nothing
 * is exported.
 */
#ifndef ZTK_PLUGINUTIL_H
#define ZTK_PLUGINUTIL_H

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "ztkinc.h"

#ifdef __cplusplus

#include <algorithm>
#include <chrono>
#include <thread>

namespace ztkplugin {

// The platform-I/O plug-ins report any driver failure as "Function
// Failure"; the driver's own value is not passed on.
constexpr int ioResult(int dwDriver) noexcept
{
    return dwDriver == 0 ? ZTK_OK : ZTK_ERR_FAILURE;
}

// The frame of the plug-ins whose operations raise their failure as a
// result code: the caught code becomes the return value, 0 when `op`
// returns, and nothing else ever leaves the plug-in.
template <typename Op>
int guarded(Op op) noexcept
{
    try {
        op();
        return ZTK_OK;
    } catch (int rc) {
        return rc;
    } catch (...) {
        return ZTK_ERR_FAILURE;
    }
}

// ---------------------------------------------------------------------------
// Files shared with the other processes on the board
// ---------------------------------------------------------------------------

// Folder of the files a plug-in shares with the other processes on the
// board (records and locks).  /run is emptied at boot, which is what those
// files want: they describe the running system only.
constexpr char kRunDir[] = "/run/ztk";

// How long a call waits for a lock that another thread or process holds
// before it gives up with -1.  Every holder is one short bus or GPIO
// operation, so an honest wait ends long before this.
constexpr std::chrono::milliseconds kLockWait{2000};

using Deadline = std::chrono::steady_clock::time_point;

inline Deadline lockDeadline() noexcept
{
    return std::chrono::steady_clock::now() + kLockWait;
}

// pthread_mutex_timedlock takes a calendar-clock deadline; it is made from
// the time left on the monotonic deadline.  A step of the calendar clock
// during the wait moves it: backwards it stretches a wait that the holder's
// bounded operation ends anyway, forwards it can end the wait early, and the
// operation then fails with -1 and leaves the hardware alone.
inline struct timespec calendarDeadline(Deadline until) noexcept
{
    const auto left = std::max(until - std::chrono::steady_clock::now(), Deadline::duration::zero());
    const auto leftNs = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    struct timespec at;
    clock_gettime(CLOCK_REALTIME, &at);
    at.tv_sec += static_cast<time_t>(leftNs / 1000000000);
    at.tv_nsec += static_cast<long>(leftNs % 1000000000);
    if (at.tv_nsec >= 1000000000) {
        ++at.tv_sec;
        at.tv_nsec -= 1000000000;
    }
    return at;
}

// The kit's shared files decide what reaches the hardware, so only what the
// running user alone controls is taken: the object named, owned by that
// user, with no access for group or others, and for a file no second name.
// Anything else (another user's folder made before ours, a file left
// readable, a hard link planted beside ours that would let whoever wrote
// it have the same data written to a file of their choosing) could let that
// user hold the lock or swap the file under us.
inline bool privateStat(const struct stat& st, mode_t type, uid_t owner) noexcept
{
    return (st.st_mode & S_IFMT) == type && st.st_uid == owner && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0 &&
           (type != S_IFREG || st.st_nlink == 1);
}

inline bool privateObject(int fd, mode_t type) noexcept
{
    struct stat st;
    return fstat(fd, &st) == 0 && privateStat(st, type, geteuid());
}

// Opens kRunDir, making it (0700) when it does not exist yet.  A symlink
// there is refused (O_NOFOLLOW), as is anything but a private folder; -1
// with errno set then.  A folder made by another process of ours at the same
// moment is no failure.
inline int openRunDir() noexcept
{
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int dir = open(kRunDir, kFlags);
    if (dir < 0 && errno == ENOENT && (mkdir(kRunDir, 0700) == 0 || errno == EEXIST))
        dir = open(kRunDir, kFlags);
    if (dir >= 0 && !privateObject(dir, S_IFDIR)) {
        close(dir);
        errno = EPERM;
        return -1;
    }
    return dir;
}

// Opens (creating it 0600) the shared file `name` in the verified folder
// `dir` for reading and writing.  Never through a symlink, and only a
// private regular file with one link is taken (a FIFO or device would never
// lock or record anything; O_NONBLOCK keeps the open itself from waiting on
// one).  -1 with errno set when it cannot be had.
inline int openRunFileAt(int dir, const char* name) noexcept
{
    int fd = openat(dir, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd >= 0 && !privateObject(fd, S_IFREG)) {
        close(fd);
        fd = -1;
        errno = EPERM;
    }
    return fd;
}

// Takes the exclusive flock(2) on `fd`, waiting at most until `until`.
// flock cannot wait with a time limit, so a held lock is polled: briefly at
// first, as the usual holder is one short operation, then at most every
// millisecond.  Fit for a lock taken rarely (the one-time layout of a shared
// record); a lock taken on every operation belongs in a SharedRecord
// (sharedrecord.h), whose waiters sleep until the release.
inline bool lockFileUntil(int fd, Deadline until) noexcept
{
    std::chrono::microseconds pause{20};
    constexpr std::chrono::microseconds kLongestPause{1000};
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        const Deadline now = std::chrono::steady_clock::now();
        if (now >= until) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, until - now));
        pause = std::min(pause * 2, kLongestPause);
    }
}

// ---------------------------------------------------------------------------
// Locks of the threads of one process
// ---------------------------------------------------------------------------

// The in-process lock that orders the threads sharing one of the kit's
// shared files.  `Tag` gives each user its own lock.
//
// A child of a multi-threaded process has only the thread that forked: a
// copy of a lock that another thread held would stay held for ever.  So
// fork(2) takes the lock first (fork handlers, registered on first use: the
// wait is one operation at most, each bounded) and both sides release it
// afterwards; the child starts with the lock free.
template <class Tag>
class ProcessMutex {
  public:
    static bool lockUntil(Deadline until) noexcept
    {
        watchForks();
        const struct timespec at = calendarDeadline(until);
        return pthread_mutex_timedlock(&mutex, &at) == 0;
    }
    static void unlock() noexcept { pthread_mutex_unlock(&mutex); }

  private:
    static inline pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;

    static void watchForks() noexcept
    {
        static const int registered =
            pthread_atfork([] { pthread_mutex_lock(&mutex); }, [] { pthread_mutex_unlock(&mutex); },
                           [] { pthread_mutex_unlock(&mutex); });
        (void)registered;
    }
};

}  // namespace ztkplugin

#endif /* __cplusplus */

#endif /* ZTK_PLUGINUTIL_H */
