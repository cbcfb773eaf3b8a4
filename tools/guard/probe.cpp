// probe.cpp - the five kinds of check.
#include "probe.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

// runProgram() hands this to posix_spawn(), so checks and repairs run with the daemon's own
// environment.
extern char** environ;

namespace ztkguard {

namespace {

// The process groups of the programs running now, so that a stop ends
// them at once instead of waiting out their time-outs.
std::mutex gProgramsLock;
// Each entry is both a process ID and its group ID, since runProgram() starts every program as the
// leader of a new group.
std::set<pid_t> gPrograms;
// While set, runProgram() starts nothing and reports ECANCELED; stopPrograms() sets it and
// allowPrograms() clears it.
bool gStopping = false;

double monotonicNow()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Default stream precision, six significant digits: 2.50 gives "2.5", and 1234567 gives
// "1.23457e+06".
std::string number(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

// Waits for `pid` to end, at most `seconds`; true with its status when it did.
bool waitBounded(pid_t pid, double seconds, int* status)
{
    // A pidfd tells the end without polling; kernels without it get a
    // short sleep between tries.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    const double end = monotonicNow() + seconds;
    for (;;) {
        const pid_t got = waitpid(pid, status, WNOHANG);
        if (got == pid) break;
        if (got < 0 && errno != EINTR) break;
        const double left = end - monotonicNow();
        if (left <= 0) {
            if (pidfd >= 0) close(pidfd);
            return false;
        }
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            // Rounded up to whole milliseconds: with 0.4 ms left, cutting off would give poll() a
            // time-out of 0 and spin until the end.
            poll(&p, 1, static_cast<int>(std::ceil(left * 1000)));
        } else {
            usleep(static_cast<useconds_t>(std::min(left, 0.01) * 1e6));
        }
    }
    if (pidfd >= 0) close(pidfd);
    return true;
}

ProbeResult fileAge(const Check& c)
{
    struct stat st {};
    if (stat(c.path.c_str(), &st) != 0) return {false, c.path + ": " + std::strerror(errno)};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Taken from the wall clock, as file times are. A time in the future gives a negative age,
    // which passes; the text below shows it as 0.
    const double age =
        static_cast<double>(now.tv_sec - st.st_mtim.tv_sec) + (now.tv_nsec - st.st_mtim.tv_nsec) / 1e9;
    if (age > c.maxAge) return {false, c.path + " unchanged for " + number(std::floor(age)) + " s"};
    return {true, c.path + " changed " + number(std::floor(std::max(age, 0.0))) + " s ago"};
}

ProbeResult pidAlive(const Check& c)
{
    std::ifstream in(c.path);
    long pid = 0;
    if (!(in >> pid)) return {false, c.path + ": no process ID"};
    // kill() takes 0 and negative numbers as process groups, so such content must be refused
    // before the call below.
    if (pid <= 1 || pid > 0x3fffffff)
        return {false, c.path + ": " + std::to_string(pid) + " is no process ID"};
    // Signal 0 only tests for existence. EPERM means the process exists but belongs to someone
    // else, so it counts as alive.
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return {false, "process " + std::to_string(pid) + " of " + c.path + " is gone"};
    // A zombie is dead to its clients.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The program name stands in parentheses and may hold spaces and parentheses itself, so the
    // state letter is found from the last one: in "812 (a) b) Z 1" it is two characters after it.
    const size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z')
        return {false, "process " + std::to_string(pid) + " of " + c.path + " has ended (zombie)"};
    return {true, "process " + std::to_string(pid) + " lives"};
}

ProbeResult load(const Check& c)
{
    std::ifstream in("/proc/loadavg");
    double one = 0;
    if (!(in >> one)) return {false, "cannot read /proc/loadavg"};
    return {one <= c.limit,
            "1-minute load " + number(one) + (one <= c.limit ? " within " : " above ") + number(c.limit)};
}

ProbeResult memory(const Check& c)
{
    std::ifstream in("/proc/meminfo");
    double kib = -1;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("MemAvailable:", 0) == 0) {
            // The name with its colon is 13 characters long; strtod() skips the blanks after it
            // and stops at the unit. 2048000 kB becomes 2000 MiB below.
            kib = std::strtod(line.c_str() + 13, nullptr);
            break;
        }
    }
    if (kib < 0) return {false, "cannot read MemAvailable from /proc/meminfo"};
    const double mib = kib / 1024;
    return {mib >= c.limit, number(std::floor(mib)) + " MiB available" +
                                (mib >= c.limit ? ", at least " : ", under ") + number(c.limit)};
}

}  // namespace

ProbeResult runProgram(const std::vector<std::string>& argv, double timeoutSec)
{
    std::vector<char*> args;
    // The pointers lead into argv's strings, which stay put until the spawn is over; the const is
    // cast away only because the interface asks for char*.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_init(&attr);
    // Its own process group, so that the time-out ends its children too;
    // the signals the daemon blocks and takes are the program's own again.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = ECANCELED;
    {
        std::lock_guard<std::mutex> lock(gProgramsLock);
        // The start and the entry in gPrograms happen under one lock, so stopPrograms() either
        // finds the group to kill or has set gStopping before the start. A program started in
        // between would be waited for up to its whole time-out.
        if (!gStopping) rc = posix_spawn(&pid, args[0], &files, &attr, args.data(), environ);
        if (rc == 0) gPrograms.insert(pid);
    }
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    // posix_spawn() returns its error number instead of setting errno.
    if (rc != 0) return {false, argv[0] + ": cannot run: " + std::strerror(rc)};

    int status = 0;
    const bool ended = waitBounded(pid, timeoutSec, &status);
    {
        std::lock_guard<std::mutex> lock(gProgramsLock);
        // A program that timed out has not been reaped yet, so its number cannot have gone to
        // another process. The minus sign addresses the whole group.
        if (!ended) kill(-pid, SIGKILL);
        gPrograms.erase(pid);
    }
    if (!ended) {
        // SIGKILL has been sent, so this wait collects the ended program and leaves no zombie; a
        // signal that interrupts it just repeats it.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return {false,
                argv[0] + ": no answer within " + number(timeoutSec) + " s, killed with its process group"};
    }
    if (WIFEXITED(status))
        return {WEXITSTATUS(status) == 0, argv[0] + ": exit status " + std::to_string(WEXITSTATUS(status))};
    return {false, argv[0] + ": killed by signal " + std::to_string(WTERMSIG(status))};
}

void stopPrograms()
{
    std::lock_guard<std::mutex> lock(gProgramsLock);
    gStopping = true;
    // The entries stay: each runProgram() call sees its program end, removes the entry itself and
    // reports the signal as a failure.
    for (pid_t pid : gPrograms) kill(-pid, SIGKILL);
}

// Supervisor::start() calls this first, since the stop of the supervisor before it left the runner
// closed for the whole process.
void allowPrograms()
{
    std::lock_guard<std::mutex> lock(gProgramsLock);
    gStopping = false;
}

ProbeResult probe(const Check& c)
{
    switch (c.kind) {
        case CheckKind::File:
            return fileAge(c);
        case CheckKind::Pidfile:
            return pidAlive(c);
        case CheckKind::Command:
            return runProgram(c.argv, c.timeout);
        case CheckKind::Load:
            return load(c);
        case CheckKind::Memory:
            return memory(c);
    }
    // Reached only by a kind without a case above; it counts as a failure, so it cannot keep a
    // target healthy.
    return {false, "unknown check"};
}

}  // namespace ztkguard
