/*
 * sharedrecord.h - a small record that every process on the board shares,
 * kept in a private file under /run/ztk and mapped into each process, with
 * the lock that orders its users.  Header-only and internal: each user
 * compiles its own copy, nothing is exported.
 *
 * The file holds a process-shared robust mutex beside the user's data.
 * Taking it costs no system call while it is free, and a waiter sleeps in
 * the kernel until the holder lets go (or until ztkplugin::kLockWait has
 * passed): nothing is polled.  A holder that dies with it leaves it to the
 * next taker, which is told so and first puts the data back in step
 * (Tag::settle).
 *
 * Each process opens and verifies the file once (private folder, private
 * regular file, one link) and keeps only the mapping.  Before every use one
 * fstatat(2) of the path checks that the path still names the mapped file
 * with the same owner, mode and single link; when it does not (/run/ztk
 * removed or replaced, a link planted), the path is opened and verified
 * afresh, so a long-running process never keeps locking a file that new
 * processes no longer see.  A forked child keeps the parent's mapping: it
 * is the same shared file and the same lock, which the child competes for
 * like any other process.
 *
 * A new file is laid out under an flock(2) on it: empty (just created, or
 * an empty lock file of an older kit) or half laid out by a process that
 * died doing it, it is (re)made by whoever holds that flock, and a process
 * only uses a file whose layout is complete.  The space is reserved before
 * anything is mapped, so a full /run fails the first call instead of
 * faulting in a store to the mapping.  A file of any other size or layout,
 * among them one made by a process of the other word width, whose mutex
 * lies differently, is refused: -1, as for every file that cannot be used.
 *
 * A user describes its record with a tag:
 *     struct Tag {
 *         static constexpr char kName[] = "file";             // in /run/ztk
 *         static constexpr char kPath[] = "/run/ztk/file";
 *         struct Body { ... };     // trivially copyable; zero is its start
 *         // Fills the body of a new record (dir: the open /run/ztk);
 *         // false refuses to make it.
 *         static bool start(int dir, Body& body) noexcept;
 *         // Runs on every lock taken, first of all after a holder died
 *         // (ownerDied); false fails this use, the lock is let go.
 *         static bool settle(Body& body, bool ownerDied) noexcept;
 *     };
 */
#ifndef ZTK_SHAREDRECORD_H
#define ZTK_SHAREDRECORD_H

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pluginutil.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

#ifdef __cplusplus

#include <atomic>
#include <new>
#include <type_traits>

namespace ztkplugin {

template <class Tag>
class SharedRecord {
    using Body = typename Tag::Body;
    static_assert(std::is_trivially_copyable<Body>::value, "the body is plain bytes in a shared file");

    struct Layout {
        std::atomic<uint32_t> ready;  // kReady once the layout is complete
        pthread_mutex_t mutex;
        Body body;
    };
    static constexpr off_t kSize = sizeof(Layout);
    // Processes only share a record they lay out alike: the word width and
    // the mutex's size are part of the mark.
    static constexpr uint32_t kReady = 0x5A4B0000u | static_cast<uint32_t>(sizeof(void*)) << 8 |
                                       static_cast<uint32_t>(sizeof(pthread_mutex_t));

    // One verified file, as this process mapped it.  A mapping that the
    // path no longer names is never unmapped (another thread may be inside
    // it); it stays reachable through `older`.  These few bytes live for the
    // process, beyond an unload of the library, in pages of their own
    // rather than on the heap, where they would count as leaked.
    struct Mapping {
        dev_t dev;
        ino_t ino;
        uid_t uid;
        Layout* layout;
        const Mapping* older;
    };
    static inline std::atomic<const Mapping*> current_{nullptr};

  public:
    // Holds the record's lock for one operation.
    class Hold {
      public:
        Hold() noexcept : layout_(acquire()) {}
        ~Hold()
        {
            if (layout_) pthread_mutex_unlock(&layout_->mutex);
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

        // The record's data, or nullptr when the lock is not held; the
        // caller must then fail and touch no hardware.
        Body* body() const noexcept { return layout_ ? &layout_->body : nullptr; }

      private:
        Layout* layout_;
    };

  private:
    static Layout* acquire() noexcept
    {
        const Deadline until = lockDeadline();
        Layout* l = verified(until);
        if (!l) return nullptr;
        // A free lock is taken without reading the calendar clock for a
        // wait that does not come.  A held one is waited for asleep: a
        // taker spinning for it, with more takers than processors, kept the
        // holder from running and doubled the slowest hundredth of writes.
        int rc = pthread_mutex_trylock(&l->mutex);
        if (rc == EBUSY) {
            const struct timespec at = calendarDeadline(until);
            rc = pthread_mutex_timedlock(&l->mutex, &at);
#if defined(__SANITIZE_THREAD__)
            // ThreadSanitizer counts a timed lock as taken only on 0; the
            // lock inherited from a dead owner is taken all the same.
            if (rc == EOWNERDEAD) {
                __tsan_mutex_pre_lock(&l->mutex, 0);
                __tsan_mutex_post_lock(&l->mutex, 0, 0);
            }
#endif
        }
        const bool ownerDied = rc == EOWNERDEAD;
        if (ownerDied) rc = pthread_mutex_consistent(&l->mutex);
        if (rc != 0) return nullptr;
        if (!Tag::settle(l->body, ownerDied)) {
            pthread_mutex_unlock(&l->mutex);
            return nullptr;
        }
        return l;
    }

    // Whether the path still names `m`'s file, and it is still private:
    // the one system call of a use.
    static bool named(const Mapping& m) noexcept
    {
        struct stat st;
        return fstatat(AT_FDCWD, Tag::kPath, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == m.dev &&
               st.st_ino == m.ino && st.st_size == kSize && privateStat(st, S_IFREG, m.uid);
    }

    // The mapping the path names, opened afresh when needed (one thread at
    // a time); nullptr when no usable record can be had.
    static Layout* verified(Deadline until) noexcept
    {
        const Mapping* m = current_.load(std::memory_order_acquire);
        if (m && named(*m)) return m->layout;
        if (!ProcessMutex<Tag>::lockUntil(until)) return nullptr;
        m = current_.load(std::memory_order_acquire);
        if (!m || !named(*m)) {
            const Mapping* fresh = open(until, m);
            if (fresh) current_.store(fresh, std::memory_order_release);
            m = fresh;
        }
        ProcessMutex<Tag>::unlock();
        return m ? m->layout : nullptr;
    }

    static const Mapping* open(Deadline until, const Mapping* older) noexcept
    {
        const int dir = openRunDir();
        if (dir < 0) return nullptr;
        const Mapping* m = nullptr;
        const int fd = openRunFileAt(dir, Tag::kName);
        if (fd >= 0) {
            m = mapVerified(dir, fd, until, older);
            close(fd);
        }
        close(dir);
        return m;
    }

    // The file's layout, mapped, when the file has the record's size.
    static Layout* mapped(int fd) noexcept
    {
        struct stat st;
        if (fstat(fd, &st) != 0 || st.st_size != kSize) return nullptr;
        void* p = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        return p == MAP_FAILED ? nullptr : static_cast<Layout*>(p);
    }

    static bool complete(const Layout* l) noexcept
    {
        return l && l->ready.load(std::memory_order_acquire) == kReady;
    }

    static const Mapping* mapVerified(int dir, int fd, Deadline until, const Mapping* older) noexcept
    {
        Layout* l = mapped(fd);
        if (!complete(l)) {
            if (l) munmap(l, kSize);
            if (!lockFileUntil(fd, until)) return nullptr;
            const bool made = layOut(dir, fd);
            flock(fd, LOCK_UN);
            l = made ? mapped(fd) : nullptr;
            if (!complete(l)) {
                if (l) munmap(l, kSize);
                errno = EPROTO;
                return nullptr;
            }
        }
        struct stat st;
        void* at = fstat(fd, &st) == 0 ? mmap(nullptr, sizeof(Mapping), PROT_READ | PROT_WRITE,
                                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                       : MAP_FAILED;
        if (at == MAP_FAILED) {
            munmap(l, kSize);
            return nullptr;
        }
        return new (at) Mapping{st.st_dev, st.st_ino, st.st_uid, l, older};
    }

    // Under the file's flock: lays out an empty or half-made record.
    static bool layOut(int dir, int fd) noexcept
    {
        struct stat st;
        if (fstat(fd, &st) != 0) return false;
        if (st.st_size != 0 && st.st_size != kSize) return false;
        if (st.st_size == 0 && posix_fallocate(fd, 0, kSize) != 0) return false;
        Layout* l = mapped(fd);
        if (!l) return false;
        const uint32_t mark = l->ready.load(std::memory_order_acquire);
        bool made = mark == kReady;
        if (mark == 0) {
            Body body{};
            made = Tag::start(dir, body) && initMutex(&l->mutex);
            if (made) {
                l->body = body;
                l->ready.store(kReady, std::memory_order_release);
            }
        }
        munmap(l, kSize);
        return made;
    }

    static bool initMutex(pthread_mutex_t* mutex) noexcept
    {
        pthread_mutexattr_t attr;
        if (pthread_mutexattr_init(&attr) != 0) return false;
        const bool made = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
                          pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
                          pthread_mutex_init(mutex, &attr) == 0;
        pthread_mutexattr_destroy(&attr);
        return made;
    }
};

// A shared record that is nothing but its lock, for a device that one
// operation at a time may use (the SMBus, the LCD module's serial line).
// Name is the file's name in /run/ztk, Path its whole path.  The device
// keeps no state of the lock's: a dead holder's operation is over, and the
// next one sets the device up itself.
template <const char* Name, const char* Path>
struct LockOnlyRecord {
    static constexpr const char* kName = Name;
    static constexpr const char* kPath = Path;
    struct Body {
        uint32_t unused;
    };
    static bool start(int, Body&) noexcept { return true; }
    static bool settle(Body&, bool) noexcept { return true; }
};

// Holds a LockOnlyRecord's lock for one operation.
template <class Record>
class DeviceLock {
  public:
    // Whether the whole board-wide lock is held.  When false the caller must
    // fail with -1 and touch no hardware.
    bool held() const noexcept { return hold_.body() != nullptr; }

  private:
    typename SharedRecord<Record>::Hold hold_;
};

}  // namespace ztkplugin

#endif /* __cplusplus */

#endif /* ZTK_SHAREDRECORD_H */
