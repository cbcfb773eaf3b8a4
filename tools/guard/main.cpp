// main.cpp - ztk-guardd: ticks the board's watchdog and the bypass
// controllers' timers while the checks that guard them pass, so that a hung
// packet path or host makes the hardware bypass the pairs (or disconnect
// the ports) and reset the board.
//
//   ztk-guardd [--config FILE] [--run-dir DIR] [--check-config]
//
// Exit status: 0 after SIGTERM or SIGINT (or a valid --check-config), 1 when
// the board or the run folder cannot be used or another instance runs, 2
// for a bad command line or configuration.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "config.hpp"
#include "guard_status.hpp"
#include "supervisor.hpp"
#include "ztkinc.h"

namespace {

using namespace ztkguard;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr const char* kLockFile = "ztk-guardd.pid";

double mono()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double wallNow()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// The run folder: made private when missing, refused when someone else
// could change what is in it.  The lock in it is held for the life of the
// daemon; its content is the PID.  Returns the descriptor, or -1 with the
// reason printed.
int takeInstanceLock(const std::string& dir)
{
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "ztk-guardd: cannot make %s: %s\n", dir.c_str(), std::strerror(errno));
        return -1;
    }
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH))) {
        std::fprintf(stderr, "ztk-guardd: %s is not a private folder of this user; refused\n", dir.c_str());
        return -1;
    }
    const std::string path = dir + "/" + kLockFile;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "ztk-guardd: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        char pid[32] = {};
        const ssize_t got = pread(fd, pid, sizeof pid - 1, 0);
        pid[got > 0 ? got : 0] = '\0';
        std::fprintf(stderr, "ztk-guardd: another instance runs as PID %ld (it holds %s); nothing changed\n",
                     std::strtol(pid, nullptr, 10), path.c_str());
        close(fd);
        return -1;
    }
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        std::fprintf(stderr, "ztk-guardd: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

// Written to a new private file beside it and renamed over it, so a reader
// sees the old status or the new one, whole.
bool writeStatus(const std::string& dir, const GuardStatus& s)
{
    std::string tmp = dir + "/.status.json.XXXXXX";
    const int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    const std::string text = toJson(s).dump(2) + "\n";
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = close(fd) == 0 && ok;
    ok = ok && rename(tmp.c_str(), (dir + "/" + kStatusFile).c_str()) == 0;
    if (!ok) unlink(tmp.c_str());
    return ok;
}

class Daemon {
  public:
    Daemon(std::string runDir, int wakeFd) : runDir_(std::move(runDir)), wakeFd_(wakeFd) {}

    std::unique_ptr<Supervisor> make(const Config& c)
    {
        return std::make_unique<Supervisor>(c, [fd = wakeFd_] {
            const uint64_t one = 1;
            const ssize_t ignored = write(fd, &one, sizeof one);
            (void)ignored;
        });
    }

    // Start: exit status on failure, -1 when running.
    int start(const Config& c)
    {
        sup_ = make(c);
        try {
            sup_->validate();
            sup_->start();
        } catch (const StartError& e) {
            std::fprintf(stderr, "ztk-guardd: %s\n", e.message.c_str());
            sup_->stop(nullptr);
            return e.exitStatus;
        }
        return -1;
    }

    void reload(const std::string& path)
    {
        sd_notify(0, "RELOADING=1");
        Config next;
        try {
            next = loadConfig(path);
        } catch (const ConfigError& e) {
            logLine(Level::Err, std::string("reload refused, the running configuration stays: ") + e.what());
            sd_notify(0, "READY=1");
            return;
        }
        std::unique_ptr<Supervisor> fresh = make(next);
        try {
            fresh->validate();
        } catch (const StartError& e) {
            logLine(Level::Err, "reload refused, the running configuration stays: " + e.message);
            sd_notify(0, "READY=1");
            return;
        }
        // The stopped supervisor stays until its successor has taken over
        // each target's health.
        const std::unique_ptr<Supervisor> previous = std::move(sup_);
        previous->stop(fresh.get());
        try {
            fresh->start(previous.get());
            sup_ = std::move(fresh);
            logLine(Level::Notice, "reloaded " + path);
        } catch (const StartError& e) {
            logLine(Level::Err, "reload failed (" + e.message + "); back to the previous configuration");
            sup_ = make(previous->config());
            try {
                sup_->start(previous.get(), true);
            } catch (const StartError& again) {
                logLine(Level::Err, "the previous configuration does not start either: " + again.message);
            }
        }
        ready_ = false;
    }

    // One round of the main loop's work; returns the seconds it may sleep.
    double step()
    {
        double wait = sup_->evaluate(kStatusRefreshSec);
        const double now = mono();
        const bool changed = sup_->takeChanged();
        if (changed || now >= nextStatus_) {
            GuardStatus s = sup_->status();
            s.pid = getpid();
            s.updated = wallNow();
            s.ready = ready_;
            if (!writeStatus(runDir_, s)) {
                if (!statusFailing_) logLine(Level::Err, "cannot write " + runDir_ + "/" + kStatusFile);
                statusFailing_ = true;
            } else {
                statusFailing_ = false;
            }
            nextStatus_ = now + kStatusRefreshSec;
        }
        if (changed) sd_notifyf(0, "STATUS=%s", sup_->summary().c_str());
        if (!ready_ && sup_->firstRoundDone()) {
            ready_ = true;
            sd_notifyf(0, "READY=1\nSTATUS=%s", sup_->summary().c_str());
            logLine(Level::Info, "ready: " + sup_->summary());
            nextStatus_ = now;  // the file says ready at once
            wait = 0;
        }
        if (watchdogUsec_ > 0 && now >= nextPing_) {
            sd_notify(0, "WATCHDOG=1");
            nextPing_ = now + watchdogUsec_ / 2e6;
        }
        wait = std::min(wait, nextStatus_ - now);
        if (watchdogUsec_ > 0) wait = std::min(wait, nextPing_ - now);
        return std::max(wait, 0.0);
    }

    void stop()
    {
        sd_notify(0, "STOPPING=1");
        sup_->stop(nullptr);
        const std::string lateness = sup_->latenessText();
        if (!lateness.empty()) logLine(Level::Info, lateness);
        unlink((runDir_ + "/" + kStatusFile).c_str());
    }

    void setWatchdog(uint64_t usec) { watchdogUsec_ = usec; }

  private:
    std::string runDir_;
    int wakeFd_;
    std::unique_ptr<Supervisor> sup_;
    bool ready_ = false, statusFailing_ = false;
    double nextStatus_ = 0, nextPing_ = 0;
    uint64_t watchdogUsec_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"ztk-guardd - ticks the watchdog and the LAN-bypass timers while the appliance is healthy"};
    std::string configPath = "/etc/ztk/guard.toml";
    std::string runDir = kDefaultRunDir;
    bool checkOnly = false, version = false;
    app.add_option("-c,--config", configPath, "Configuration file (default /etc/ztk/guard.toml)");
    app.add_option("--run-dir", runDir,
                   "Folder of the instance lock and status.json (default /run/ztk-guard)");
    app.add_flag("--check-config", checkOnly, "Check the configuration, print the plan and exit");
    app.add_flag("--version", version, "Print the version");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        std::fprintf(stderr, "ztk-guardd: %s\nRun 'ztk-guardd --help' for the options.\n", e.what());
        return kExitUsage;
    }
    if (version) {
        std::printf("ztk-guardd %s\n", ZTK_VERSION);
        return 0;
    }

    Config config;
    try {
        config = loadConfig(configPath);
    } catch (const ConfigError& e) {
        std::fprintf(stderr, "ztk-guardd: %s\n", e.what());
        return kExitUsage;
    }
    if (checkOnly) {
        std::fputs(planText(config).c_str(), stdout);
        return 0;
    }

    // Blocked before any thread starts, so the signals reach only the
    // descriptor below and every thread (the kit's too) inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const int sigFd = signalfd(-1, &signals, SFD_CLOEXEC);
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (sigFd < 0 || wakeFd < 0) {
        std::fprintf(stderr, "ztk-guardd: cannot make descriptors: %s\n", std::strerror(errno));
        return kExitFailure;
    }

    const int lockFd = takeInstanceLock(runDir);
    if (lockFd < 0) return kExitFailure;

    // Locked memory: a tick never waits for a page coming back from swap.
    // Pages are locked as they are touched, so thread stacks cost only
    // what they use.
    if (config.realtime && mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) != 0)
        logLine(Level::Warning, std::string("memory not locked: ") + std::strerror(errno));

    const int rc = ZTK_DLL_Init();
    if (rc != ZTK_OK) {
        std::fprintf(stderr, "ztk-guardd: library initialisation: %s (%d)\n", ZTK_ResultMessage(rc), rc);
        return kExitFailure;
    }

    Daemon daemon(runDir, wakeFd);
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0) daemon.setWatchdog(usec);
    if (const int failed = daemon.start(config); failed >= 0) {
        ZTK_DLL_DeInit();
        return failed;
    }

    for (;;) {
        const double wait = daemon.step();
        pollfd fds[2] = {{sigFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int got = poll(fds, 2, static_cast<int>(std::ceil(wait * 1000)));
        if (got < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) {
            uint64_t n;
            const ssize_t ignored = read(wakeFd, &n, sizeof n);
            (void)ignored;
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (read(sigFd, &info, sizeof info) != sizeof info) continue;
            if (info.ssi_signo == SIGHUP) {
                logLine(Level::Info, "SIGHUP: reloading " + configPath);
                daemon.reload(configPath);
                continue;
            }
            logLine(Level::Notice,
                    std::string(info.ssi_signo == SIGTERM ? "SIGTERM" : "SIGINT") + ", stopping");
            break;
        }
    }
    daemon.stop();
    ZTK_DLL_DeInit();
    close(lockFd);
    return 0;
}
