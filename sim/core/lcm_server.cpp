// lcm_server.cpp - the thread that serves the simulated LCD module behind a
// pseudo-terminal, and the firmware stand-in's redirect of the board's
// serial port to it.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "driver.hpp"
#include "lcm.hpp"
#include "model.hpp"
#include "store.hpp"

namespace ztksim::detail {

namespace {

// How long the server sleeps between looks at the module's keys while a
// program has the terminal open: the module reports a key as it changes,
// and the keys change in the board's state, not on the line.  With nobody
// at the terminal only bytes on the line wake it; the long bound is a net
// under that wake, not a cadence.
constexpr int kAttendedMs = 10;
constexpr int kUnattendedMs = 1000;
// The server threads' name, as ps and /proc show it.
constexpr char kThreadName[] = "ztksim-lcm";

// The thread that answers the module's terminal for the board at `path`.
// `master` is the terminal's master side, `lockFd` holds the board's
// serving lock, `wake` an epoll set with `master` in it, edge-triggered.
class Server {
  public:
    Server(std::string path, std::string terminal, int master, int lockFd, int wake)
        : port(std::move(terminal)), path_(std::move(path)), master_(master), lock_(lockFd), wake_(wake)
    {
        std::thread([this] { run(); }).detach();
    }

    const std::string port;  // the terminal's name

    // In a child of fork(), which has no thread of the parent's: lets go of
    // the child's copies of the terminal and of the serving lock, so that
    // the parent goes on serving, and when it ends the next process that
    // opens the module serves it.  The lock's own open file is shared with
    // the parent: closing the copy keeps it, an unlock would release it.
    void leaveToParent()
    {
        close(master_);
        close(lock_);
        close(wake_);
    }

  private:
    template <class F>
    auto onModule(F f)
    {
        return underLock([&] { return openBoard(path_); },
                         [&](StateFile& file) { return f(file.model.lcm); });
    }

    void send(const ztklcm::Packet& p, bool damage)
    {
        uint8_t frame[ztklcm::kMaxFrame];
        const size_t n = ztklcm::encode(p, frame);
        if (damage) frame[n - 1] ^= 0x5A;
        // The master is non-blocking: with nobody at the terminal the bytes
        // wait in its buffer, and what does not fit is lost, as on a line.
        (void)!write(master_, frame, n);
    }

    void run()
    {
        pthread_setname_np(pthread_self(), kThreadName);
        ztklcm::Decoder decoder;
        bool attended = false;
        for (;;) {
            // Nobody at the terminal: its master reports a hang-up until
            // somebody opens it again.
            struct pollfd p = {master_, POLLIN, 0};
            const bool polled = poll(&p, 1, 0) >= 0;
            const bool nobody = !polled || (p.revents & POLLHUP);
            uint8_t bytes[256];
            ssize_t got = 0;
            if (p.revents & POLLIN) got = read(master_, bytes, sizeof bytes);
            const size_t n = got > 0 ? static_cast<size_t>(got) : 0;
            try {
                serve(decoder, bytes, n, attended && !nobody);
            } catch (...) {
                // The board is gone or damaged: the module stays silent until
                // it is whole again.
            }
            attended = !nobody;
            // The wake set is edge-triggered: a full read may have left
            // bytes that no new edge will announce.
            if (n == sizeof bytes) continue;
            struct epoll_event e;
            if (epoll_wait(wake_, &e, 1, attended ? kAttendedMs : kUnattendedMs) < 0 && errno != EINTR)
                std::this_thread::sleep_for(std::chrono::milliseconds(kAttendedMs));
        }
    }

    // The keys held at `now`, and those pressed since the last report.
    std::pair<uint8_t, uint8_t> keysOf(const LcmModule& m, double now) const
    {
        uint8_t pressed = 0;
        for (int i = 0; i < kLcmKeys; ++i)
            if (lastReport_ < m.keyFrom[i] && m.keyFrom[i] <= now)
                pressed = static_cast<uint8_t>(pressed | ztklcm::kKeys[i].bit);
        return {lcmKeysHeld(m, now), pressed};
    }

    // Reports each key change since the last report; a key pressed and let
    // go since then is reported pressed and released.  Unheard (nobody at
    // the terminal) the changes are only taken as reported: whoever opens
    // the terminal next flushes what came before.
    void reportKeys(std::pair<uint8_t, uint8_t> keys, double now, bool heard)
    {
        const auto [held, tapped] = keys;
        for (const ztklcm::Key& k : ztklcm::kKeys) {
            const bool down = held & k.bit, before = reported_ & k.bit, tap = tapped & k.bit;
            const uint8_t release = static_cast<uint8_t>(k.report + ztklcm::kReleaseOffset);
            if (heard && !before && (down || tap))
                send(ztklcm::Packet::make(ztklcm::kKeyReport, &k.report, 1), false);
            if (heard && (before || tap) && !down)
                send(ztklcm::Packet::make(ztklcm::kKeyReport, &release, 1), false);
        }
        reported_ = held;
        lastReport_ = now;
    }

    void reportKeys()
    {
        const double now = monotonicNow();
        reportKeys(onModule([&](LcmModule& m) { return keysOf(m, now); }), now, true);
    }

    // One look at the module: the line's bytes `bytes`, and the keys.
    // `heard`: a program had the terminal open since the last look, so the
    // key changes since then reach it.
    void serve(ztklcm::Decoder& decoder, const uint8_t* bytes, size_t n, bool heard)
    {
        struct termios line;
        const bool haveLine = tcgetattr(master_, &line) == 0;
        const double now = monotonicNow();
        struct Step {
            bool present = false, booting = false, speedMatches = false;
            std::pair<uint8_t, uint8_t> keys;
        } step = onModule([&](LcmModule& m) {
            Step s;
            s.present = m.present != 0;
            s.booting = now < m.bootingUntil;
            s.speedMatches = haveLine && cfgetospeed(&line) == ztklcm::lineSpeed(m.baud);
            s.keys = keysOf(m, now);
            return s;
        });
        if (!step.present || step.booting) {
            decoder.reset();
            return;
        }
        reportKeys(step.keys, now, heard);
        if (!step.speedMatches) {
            if (n) onModule([&](LcmModule& m) { return m.damagedBytes += n; });
            return;
        }
        for (size_t i = 0; i < n; ++i) {
            ztklcm::Packet in, answer;
            const size_t droppedBefore = decoder.dropped();
            if (!decoder.feed(bytes[i], in)) continue;
            struct Outcome {
                bool answers;
                bool silent, damage;
                uint32_t slowMs;
            } o = onModule([&](LcmModule& m) {
                m.damagedBytes += decoder.dropped() - droppedBefore;
                Outcome r{lcmCommand(m, in, answer, monotonicNow()), m.silent != 0, m.badCrc != 0, m.slowMs};
                return r;
            });
            if (!o.answers || o.silent) continue;
            if (o.slowMs) std::this_thread::sleep_for(std::chrono::milliseconds(o.slowMs));
            // What happened at the keys while the module worked is reported
            // before the answer.
            reportKeys();
            send(answer, o.damage);
        }
    }

    std::string path_;
    int master_;
    // Held for the life of the process: it says this process serves the board.
    int lock_;
    int wake_;
    // Only the server's thread touches these: the keys as the last reports
    // told them, and when that was.
    uint8_t reported_ = 0;
    double lastReport_ = monotonicNow();
};

// Servers run until the process ends; they are never destroyed, so no
// thread outlives the object it runs on.
std::map<std::string, Server*>* gServers = new std::map<std::string, Server*>;

// Taken across fork(), like the board registry's lock: a child forked while
// another thread opens the port must not inherit it held by a thread it
// does not have.
std::mutex& serversMutex()
{
    static auto* m = new std::mutex;
    static std::once_flag atFork;
    // The child serves nothing: its copies of the servers have no thread.
    std::call_once(atFork, [] {
        pthread_atfork([] { m->lock(); }, [] { m->unlock(); },
                       [] {
                           for (const auto& [path, server] : *gServers) server->leaveToParent();
                           gServers->clear();
                           m->unlock();
                       });
    });
    return *m;
}

// The name of the terminal published in the board's /run, "" when none.
std::string publishedPort(const std::string& run)
{
    char name[128] = {};
    const int in = open((run + "/lcm.port").c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return "";
    const ssize_t n = read(in, name, sizeof name - 1);
    close(in);
    return n > 0 ? std::string(name, static_cast<size_t>(n)) : "";
}

// Publishes the terminal's name as "lcm.port" in the board's /run, whole
// or not at all.
bool publishPort(const std::string& run, const std::string& name)
{
    const std::string published = run + "/lcm.port";
    const std::string tmp = published + ".new";
    const int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool ok = out >= 0 && write(out, name.data(), name.size()) == static_cast<ssize_t>(name.size());
    if (out >= 0) close(out);
    return ok && rename(tmp.c_str(), published.c_str()) == 0;
}

// Makes sure somebody serves the board at `path`: this process when no
// other does.  A board reset or reboot empties the board's /run under a
// running server, so the server publishes its terminal again when the name
// has gone.
void serveIfNobodyDoes(const std::string& path, const std::string& run)
{
    const auto found = gServers->find(path);
    if (found != gServers->end()) {
        if (publishedPort(run) != found->second->port) publishPort(run, found->second->port);
        return;
    }
    const int lock = open((run + "/lcm.serve").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return;
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        close(lock);
        return;
    }
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const int wake = epoll_create1(EPOLL_CLOEXEC);
    struct epoll_event e = {};
    e.events = EPOLLIN | EPOLLET;
    e.data.fd = master;
    char name[128];
    if (master < 0 || wake < 0 || epoll_ctl(wake, EPOLL_CTL_ADD, master, &e) != 0 || grantpt(master) != 0 ||
        unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0 || !publishPort(run, name)) {
        if (master >= 0) close(master);
        if (wake >= 0) close(wake);
        close(lock);
        return;
    }
    (*gServers)[path] = new Server(path, name, master, lock, wake);
}

}  // namespace
}  // namespace ztksim::detail

namespace ztksim::firmware {

int openLcmPort(int flags, int* fd) noexcept
{
    try {
        const std::string path = detail::statePath();
        char run[4096];
        if (const int e = runFolder(run, sizeof run)) return e;
        {
            std::lock_guard<std::mutex> g(detail::serversMutex());
            detail::serveIfNobodyDoes(path, run);
        }
        const std::string name = detail::publishedPort(run);
        if (name.empty()) return ENOENT;
        const int d = open(name.c_str(), flags);
        if (d < 0) return errno;
        *fd = d;
        return 0;
    } catch (...) {
        return EIO;
    }
}

}  // namespace ztksim::firmware
