// store.cpp - the state file: path, creation, validation, mapping, lock.
#include "store.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "model.hpp"

extern char** environ;

namespace ztksim::detail {
namespace {

std::string errnoText(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

// Process-wide cache of mappings by path.  Never destroyed: threads and
// atexit handlers may still reach the board while the process ends.
// fork() takes the lock across the fork, so that a child forked while
// another thread maps a board does not inherit it held by a thread the
// child does not have.
std::mutex& registryMutex()
{
    static auto* m = new std::mutex;
    static std::once_flag atFork;
    std::call_once(atFork,
                   [] { pthread_atfork([] { m->lock(); }, [] { m->unlock(); }, [] { m->unlock(); }); });
    return *m;
}

std::map<std::string, std::shared_ptr<Mapping>>& registry()
{
    static auto* r = new std::map<std::string, std::shared_ptr<Mapping>>;
    return *r;
}

ZTKSIM_CALL_PATH bool headerValid(const Header& h, uint64_t fileSize)
{
    return std::memcmp(h.magic, kMagic, sizeof kMagic) == 0 && h.version == kLayoutVersion &&
           h.headerSize == sizeof(Header) && h.fileSize == sizeof(StateFile) &&
           h.modelSize == sizeof(Model) && fileSize == sizeof(StateFile);
}

std::string corruptText(const std::string& path)
{
    return "state file " + path +
           " is not a board state of this simulator (corrupt or foreign); "
           "'ztksim reset' replaces it";
}

// Writes a complete default board into a new file beside `path` and returns
// the temporary name; the caller links or renames it into place, so no
// process ever sees a half-written board.  Failures name `path`, the file
// the user asked for.
std::string writeFreshBoard(const std::string& path)
{
    std::string tmp = path + ".new.XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) throw StateError(errnoText("cannot create", path), false);
    auto fail = [&](const char* what) {
        const int e = errno;
        close(fd);
        unlink(tmp.c_str());
        errno = e;
        throw StateError(errnoText(what, path), false);
    };
    if (ftruncate(fd, sizeof(StateFile)) != 0) fail("cannot make room for");
    void* p = mmap(nullptr, sizeof(StateFile), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) fail("cannot map");
    auto* f = static_cast<StateFile*>(p);
    std::memcpy(f->header.magic, kMagic, sizeof kMagic);
    f->header.version = kLayoutVersion;
    f->header.headerSize = sizeof(Header);
    f->header.fileSize = sizeof(StateFile);
    f->header.modelSize = sizeof(Model);
    f->header.retired.store(0, std::memory_order_relaxed);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&f->header.lock, &attr);
    pthread_mutexattr_destroy(&attr);
    initModel(f->model);
    munmap(p, sizeof(StateFile));
    close(fd);
    return tmp;
}

// Maps an existing file; nullptr when it has vanished meanwhile.
std::shared_ptr<Mapping> mapExisting(const std::string& path)
{
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return nullptr;
        throw StateError(errnoText("cannot open", path), false);
    }
    struct stat sb;
    if (fstat(fd, &sb) != 0) {
        close(fd);
        throw StateError(errnoText("cannot stat", path), false);
    }
    Header h{};
    if (!S_ISREG(sb.st_mode) || pread(fd, &h, sizeof h, 0) != static_cast<ssize_t>(sizeof h) ||
        !headerValid(h, static_cast<uint64_t>(sb.st_size))) {
        close(fd);
        throw StateError(corruptText(path), true);
    }
    void* p = mmap(nullptr, sizeof(StateFile), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        close(fd);
        throw StateError(errnoText("cannot map", path), false);
    }
    return std::make_shared<Mapping>(path, fd, sb.st_dev, sb.st_ino, static_cast<StateFile*>(p));
}

void ensureDefaultFolder(const std::string& dir)
{
    if (mkdir(dir.c_str(), 0700) == 0) return;
    if (errno != EEXIST) throw StateError(errnoText("cannot create folder", dir), false);
    // A folder in a shared /tmp must be our own, not someone else's trap.
    struct stat sb;
    if (lstat(dir.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode) || sb.st_uid != getuid())
        throw StateError("folder " + dir + " is not a folder of this user", false);
}

// The per-user default state path below `run` (XDG_RUNTIME_DIR, may be null).
std::string defaultStatePath(const char* run)
{
    std::string dir = std::string(run && *run ? run : "/tmp") + "/ztksim-" + std::to_string(getuid());
    ensureDefaultFolder(dir);
    return dir + "/board.state";
}

// Marks `m` as no longer the board at its path (layout.hpp), under its
// lock when the lock can be had.
void retire(Mapping& m)
{
    Locked lock(m, false);
    m.file().header.retired.store(1, std::memory_order_release);
}

// The board a thread's driver calls last went to, and what ZTKSIM_STATE
// (or, for the default path, XDG_RUNTIME_DIR) said then.  Holding its own
// reference, a thread takes the board without touching any state shared
// with other threads but the board itself.
struct DriverCache {
    bool fromEnv = false;
    std::string key;
    std::shared_ptr<Mapping> mapping;
    // ZTKSIM_STATE's entry in the environment then: the array, its index
    // there and the entry itself (null for the default path).
    char** environ = nullptr;
    long index = 0;
    const char* entry = nullptr;
};

constexpr char kStateVar[] = "ZTKSIM_STATE=";

// Index of ZTKSIM_STATE's entry in `env`, -1 when it has none.
long stateEntry(char** env)
{
    for (long i = 0; env && env[i]; ++i)
        if (std::strncmp(env[i], kStateVar, sizeof kStateVar - 1) == 0) return i;
    return -1;
}
thread_local DriverCache driverCache;

}  // namespace

Mapping::~Mapping()
{
    munmap(file_, sizeof(StateFile));
    close(fd_);
}

std::string statePath()
{
    const char* env = std::getenv("ZTKSIM_STATE");
    if (env && *env) return env;
    return defaultStatePath(std::getenv("XDG_RUNTIME_DIR"));
}

std::shared_ptr<Mapping> openBoard(const std::string& path)
{
    std::lock_guard<std::mutex> g(registryMutex());
    auto& reg = registry();
    bool retiredSeen = false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct stat sb;
        if (stat(path.c_str(), &sb) == 0) {
            auto it = reg.find(path);
            if (it != reg.end() && !it->second->same(sb.st_dev, sb.st_ino)) {
                // Replaced behind the simulator's back: every process that
                // still has the old file mapped is to move on to this one.
                retire(*it->second);
                reg.erase(it);
                it = reg.end();
            }
            std::shared_ptr<Mapping> m;
            if (it != reg.end()) {
                // The same file, but it may have been overwritten in place:
                // touching a mapping beyond a shortened file would crash.
                if (static_cast<uint64_t>(sb.st_size) != sizeof(StateFile) ||
                    !headerValid(it->second->file().header, sizeof(StateFile))) {
                    reg.erase(it);
                    throw StateError(corruptText(path), true);
                }
                m = it->second;
                reg.erase(it);
            } else {
                m = mapExisting(path);
                if (!m) continue;
            }
            if (m->retired()) {
                // Being replaced: its replacer holds the lock until the new
                // file is in place, so look again once the lock is free.
                retiredSeen = true;
                Locked wait(*m, false);
                continue;
            }
            reg[path] = m;
            return m;
        }
        if (errno != ENOENT) throw StateError(errnoText("cannot stat", path), false);
        // Missing: make the default board.  link() refuses to overwrite, so
        // when two processes race the first board stays and both use it.
        std::string tmp = writeFreshBoard(path);
        int rc = link(tmp.c_str(), path.c_str());
        int e = errno;
        unlink(tmp.c_str());
        if (rc != 0 && e != EEXIST) {
            errno = e;
            throw StateError(errnoText("cannot create", path), false);
        }
        // Only the process whose board won clears what an earlier board at
        // this path left in its /run.
        if (rc == 0) clearRunFolder(path);
    }
    // A retired file that stays at its path was left by a replacement or
    // removal that did not finish; a reset replaces it.
    if (retiredSeen) throw StateError("state file " + path + " was retired and not replaced", true);
    throw StateError("state file " + path + " keeps vanishing", false);
}

void replaceBoard(const std::string& path)
{
    std::lock_guard<std::mutex> g(registryMutex());
    std::string tmp = writeFreshBoard(path);
    // The board at the path now: this process's mapping of it, or a new one
    // (none for a corrupt file, which nobody can be using).  A mapping of
    // another file that this process still keeps is retired as well.
    std::shared_ptr<Mapping> old;
    struct stat sb;
    const bool there = stat(path.c_str(), &sb) == 0;
    auto it = registry().find(path);
    if (it != registry().end()) {
        if (there && it->second->same(sb.st_dev, sb.st_ino))
            old = it->second;
        else
            retire(*it->second);
        registry().erase(it);
    }
    if (!old) {
        try {
            old = mapExisting(path);
        } catch (const StateError&) {
        }
    }
    // A valid board is retired and replaced under its lock, so a call on it
    // either ends before the replacement or finds it retired and goes to the
    // new file.  Its lock may be what is broken: then the file is replaced
    // without it.
    std::optional<Locked> lock;
    if (old) {
        lock.emplace(*old, false);
        old->file().header.retired.store(1, std::memory_order_release);
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        unlink(tmp.c_str());
        errno = e;
        throw StateError(errnoText("cannot replace", path), false);
    }
    lock.reset();
    clearRunFolder(path);
}

void retireBoard(const std::string& path)
{
    std::lock_guard<std::mutex> g(registryMutex());
    auto it = registry().find(path);
    if (it != registry().end()) {
        retire(*it->second);
        registry().erase(it);
    }
    try {
        if (std::shared_ptr<Mapping> m = mapExisting(path)) retire(*m);
    } catch (const StateError&) {
        // Corrupt or gone: no process can be using it.
    }
}

Mapping& driverBoard()
{
    DriverCache& c = driverCache;
    char** env = environ;
    // setenv and putenv put a new entry in ZTKSIM_STATE's place (and move
    // the array when they add one), so the very entry at the same place of
    // the same array still holds the path the board was found by.
    if (!c.entry || env != c.environ || env[c.index] != c.entry) {
        const long i = stateEntry(env);
        const char* value = i >= 0 ? env[i] + sizeof kStateVar - 1 : "";
        const bool fromEnv = *value != '\0';
        const char* run = fromEnv ? nullptr : std::getenv("XDG_RUNTIME_DIR");
        const char* key = fromEnv ? value : run ? run : "";
        if (c.fromEnv != fromEnv || c.key != key) {
            c.mapping.reset();
            c.fromEnv = fromEnv;
            c.key = key;
        }
        c.environ = env;
        c.index = fromEnv ? i : 0;
        c.entry = fromEnv ? env[i] : nullptr;
    }
    if (c.mapping && !c.mapping->retired() && headerValid(c.mapping->file().header, sizeof(StateFile)))
        return *c.mapping;
    c.mapping.reset();
    c.mapping = openBoard(c.fromEnv ? c.key : defaultStatePath(c.key.c_str()));
    return *c.mapping;
}

std::string runFolder(const std::string& statePath)
{
    return statePath + ".run";
}

void clearRunFolder(const std::string& statePath)
{
    // A process that writes there meanwhile may keep a file from going (the
    // folder is then not empty); that is the race of a write with a power
    // cycle, and the board stays usable either way.
    std::error_code ec;
    std::filesystem::remove_all(runFolder(statePath), ec);
}

Locked::Locked(Mapping& m, bool mustHold) : mutex_(&m.file().header.lock)
{
    // The uncontended lock costs what a plain lock costs; only a wait reads
    // the clock.
    int rc = pthread_mutex_trylock(mutex_);
    if (rc == EBUSY) {
        struct timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += kLockWaitSeconds;
        rc = pthread_mutex_timedlock(mutex_, &until);
    }
    if (rc == EOWNERDEAD) {
        // The holder died mid-update; the board's data is plain bytes and
        // stays usable, so mark the lock consistent and go on.
        pthread_mutex_consistent(mutex_);
        rc = 0;
    }
    held_ = rc == 0;
    if (held_ || !mustHold) return;
    if (rc == ETIMEDOUT)
        throw StateError("state file " + m.path() + ": its lock has not come free in " +
                             std::to_string(kLockWaitSeconds) +
                             " s (damaged lock words, or a process stopped while holding it); "
                             "'ztksim reset' replaces it",
                         true);
    throw StateError("state file " + m.path() + ": its lock words are damaged (" + std::strerror(rc) +
                         "); 'ztksim reset' replaces it",
                     true);
}

Locked::~Locked()
{
    if (held_) pthread_mutex_unlock(mutex_);
}

void emptyRunFolder(const std::string& statePath)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // Symbolic links are neither followed nor emptied: the folder may hold
    // names another user planted.
    for (fs::recursive_directory_iterator it(runFolder(statePath), ec), end; !ec && it != end;
         it.increment(ec)) {
        struct stat before, after;
        const std::string name = it->path().string();
        if (lstat(name.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) continue;
        const int fd = open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        if (fstat(fd, &after) == 0 && S_ISREG(after.st_mode) && after.st_ino == before.st_ino &&
            after.st_dev == before.st_dev)
            if (ftruncate(fd, 0) != 0) {
                // Read-only file system or the like: the record stays.
            }
        close(fd);
    }
}

}  // namespace ztksim::detail
