// store.cpp - the state file: path, creation, validation, mapping, lock.
#include "store.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "model.hpp"

namespace ztksim::detail {
namespace {

std::string errnoText(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

// Process-wide cache of mappings by path.  Never destroyed: threads and
// atexit handlers may still reach the board while the process ends.
std::mutex& registryMutex()
{
    static auto* m = new std::mutex;
    return *m;
}

std::map<std::string, std::shared_ptr<Mapping>>& registry()
{
    static auto* r = new std::map<std::string, std::shared_ptr<Mapping>>;
    return *r;
}

bool headerValid(const Header& h, uint64_t fileSize)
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
// process ever sees a half-written board.
std::string writeFreshBoard(const std::string& path)
{
    std::string tmp = path + ".new.XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) throw StateError(errnoText("cannot create", tmp), false);
    if (ftruncate(fd, sizeof(StateFile)) != 0) {
        int e = errno;
        close(fd);
        unlink(tmp.c_str());
        errno = e;
        throw StateError(errnoText("cannot size", tmp), false);
    }
    void* p = mmap(nullptr, sizeof(StateFile), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        int e = errno;
        close(fd);
        unlink(tmp.c_str());
        errno = e;
        throw StateError(errnoText("cannot map", tmp), false);
    }
    auto* f = static_cast<StateFile*>(p);
    std::memcpy(f->header.magic, kMagic, sizeof kMagic);
    f->header.version = kLayoutVersion;
    f->header.headerSize = sizeof(Header);
    f->header.fileSize = sizeof(StateFile);
    f->header.modelSize = sizeof(Model);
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
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    std::string dir = std::string(run && *run ? run : "/tmp") + "/ztksim-" + std::to_string(getuid());
    ensureDefaultFolder(dir);
    return dir + "/board.state";
}

std::shared_ptr<Mapping> openBoard(const std::string& path)
{
    std::lock_guard<std::mutex> g(registryMutex());
    auto& reg = registry();
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct stat sb;
        if (stat(path.c_str(), &sb) == 0) {
            auto it = reg.find(path);
            if (it != reg.end() && it->second->same(sb.st_dev, sb.st_ino)) {
                // The same file, but it may have been overwritten in place:
                // touching a mapping beyond a shortened file would crash.
                if (static_cast<uint64_t>(sb.st_size) == sizeof(StateFile) &&
                    headerValid(it->second->file().header, sizeof(StateFile)))
                    return it->second;
                reg.erase(it);
                throw StateError(corruptText(path), true);
            }
            std::shared_ptr<Mapping> m = mapExisting(path);
            if (!m) continue;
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
    throw StateError("state file " + path + " keeps vanishing", false);
}

void replaceBoard(const std::string& path)
{
    std::lock_guard<std::mutex> g(registryMutex());
    std::string tmp = writeFreshBoard(path);
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        unlink(tmp.c_str());
        errno = e;
        throw StateError(errnoText("cannot replace", path), false);
    }
    registry().erase(path);
    clearRunFolder(path);
}

void forgetBoard(const std::string& path)
{
    std::lock_guard<std::mutex> g(registryMutex());
    registry().erase(path);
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

Locked::Locked(Mapping& m) : mutex_(&m.file().header.lock)
{
    int rc = pthread_mutex_lock(mutex_);
    if (rc == EOWNERDEAD) {
        // The holder died mid-update; the board's data is plain bytes and
        // stays usable, so mark the lock consistent and go on.
        pthread_mutex_consistent(mutex_);
    } else if (rc != 0) {
        throw StateError("cannot lock state file " + m.path() + ": " + std::strerror(rc), false);
    }
}

Locked::~Locked()
{
    pthread_mutex_unlock(mutex_);
}

}  // namespace ztksim::detail
